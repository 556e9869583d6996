/*
 * Runs the configuration text format through parsing, lookup, editing and writing. Lines of name,
 * optional type and value become entries in a tree, where dotted names and sections give the
 * levels; setValue and addDefault change entries and writeAll or write turns them back into text.
 * Many cases parse the written text into a second object, so a reader and a writer that disagree
 * are found. One sample text serves three of the cases, and only the two file cases touch the
 * disk.
 */
#include <QtTest>

#include <kel/qnbconfig.h>

class tst_QNBConfig : public QObject
{
    Q_OBJECT
private slots:
    void parseSyntax();
    void tree();
    void toBool_data();
    void toBool();
    void typedValues();
    void editKeepsOtherLines();
    void appendAfterSection();
    void multiLineValues_data();
    void multiLineValues();
    void invalidNames_data();
    void invalidNames();
    void files();
    void appendMissingDefaults();
    void hostileText_data();
    void hostileText();
};

// Holds the irregular forms the reader must cope with: blanks round a value, a name with a blank,
// a repeated name, a line without an equals sign, one CRLF end and a continued value.
// editKeepsOtherLines compares the written text with it exactly, so a changed blank here matters
// there too.
static const char *const sample = "# server configuration\n"
                                  "\n"
                                  "# where the package lies\n"
                                  "baf_path =   /opt/tql/my project.baf  \n"
                                  "max_failures:n = 3\n"
                                  "admin_passwd:s=ab12\n"
                                  "this line has no equals sign\n"
                                  "log_io = 1\r\n"
                                  "log_io = 0\n"
                                  "projects dir = $documents/TQ_Architect/projects\n"
                                  "color = #ff0000\n"
                                  "uno.name=Arduino Uno\n"
                                  "uno.menu.cpu=Processor\n"
                                  "uno.menu.cpu.atmega328=ATmega328P\n"
                                  "[v1]\n"
                                  "common = create table common ( \\\n"
                                  "\tbase_info blob)\n"
                                  "vendors = create table vendors (id integer primary key)\n";

void tst_QNBConfig::parseSyntax()
{
    QNBConfig c;
    c.parse(QString::fromUtf8(sample));
    // Blanks at both ends of the value are cut off, the one inside stays.
    QCOMPARE(c.value("baf_path"), QStringLiteral("/opt/tql/my project.baf"));
    // Only the comment line directly above the entry counts, without its hash sign; the first line
    // of the sample is cut off by a blank line.
    QCOMPARE(c.getValue("baf_path").comment(), QStringLiteral("where the package lies"));
    QCOMPARE(c.value("max_failures"), QStringLiteral("3"));
    // The part behind the colon is the type and does not belong to the name, so the lookup uses
    // "max_failures" alone.
    QCOMPARE(c.getValue("max_failures").type(), QStringLiteral("n"));
    QCOMPARE(c.value("admin_passwd"), QStringLiteral("ab12"));
    QCOMPARE(c.value("log_io"), QStringLiteral("0"));  // the last one counts
    QCOMPARE(c.value("projects dir"), QStringLiteral("$documents/TQ_Architect/projects"));
    QCOMPARE(c.value("color"), QStringLiteral("#ff0000"));
    // A backslash at the line end joins the next line with a line feed. The blank before the
    // backslash and the tab that starts the next line are gone.
    QCOMPARE(c.value("v1.common"), QStringLiteral("create table common (\nbase_info blob)"));
    QCOMPARE(c.value("v1.vendors"), QStringLiteral("create table vendors (id integer primary key)"));
    QCOMPARE(c.value("missing", "dflt"), QStringLiteral("dflt"));
    QVERIFY(!c.hasEntry("this line has no equals sign"));
    // Five plain names besides "color", three under "uno" and two under "v1". The repeated log_io
    // counts once, and nodes without a line of their own, such as "uno", are not keys.
    QCOMPARE(c.keys().size(), 11);
}

void tst_QNBConfig::tree()
{
    QNBConfig c;
    c.parse(QString::fromUtf8(sample));
    // No line sets "uno" itself; it exists because longer names pass through it, and its value is
    // empty.
    const QNBConfig::Entry uno = c.getValue("uno");
    QVERIFY(uno.exists());
    QVERIFY(uno.value().isEmpty());
    QCOMPARE(uno.getValue("name").value(), QStringLiteral("Arduino Uno"));
    // A lookup on an entry is relative to it and may cross several levels at once. This entry has
    // both a value and a child.
    const QNBConfig::Entry cpu = uno.getValue("menu.cpu");
    QCOMPARE(cpu.value(), QStringLiteral("Processor"));
    QCOMPARE(cpu.children().size(), 1);
    QCOMPARE(cpu.children().first().name(), QStringLiteral("atmega328"));
    QCOMPARE(cpu.children().first().fullName(), QStringLiteral("uno.menu.cpu.atmega328"));
    QStringList leaves;
    for (const QNBConfig::Entry &e : uno.leaves())
        leaves << e.fullName();
    // A leaf is an entry without children, so "uno.menu.cpu" is left out although it has a value.
    QCOMPARE(leaves, QStringList({"uno.name", "uno.menu.cpu.atmega328"}));
    QStringList tables;
    for (const QNBConfig::Entry &e : c.getValue("v1").children())
        tables << e.name();
    // A section acts as the first part of the names below it, so [v1] is found like any dotted
    // prefix, with its children in text order.
    QCOMPARE(tables, QStringList({"common", "vendors"}));
    // Even an entry that does not exist can be asked for a child; the answer is another missing
    // entry that carries the default, so callers can chain lookups without checking each step.
    const QNBConfig::Entry missing = c.getValue("ballast.3").getValue("scene.0.name", "scene 1");
    QVERIFY(!missing.exists());
    QCOMPARE(missing.value(), QStringLiteral("scene 1"));
    QVERIFY(c.root().exists());
    // The root exists only once there is content: it does after parsing the sample, it does not in
    // a new object.
    QVERIFY(!QNBConfig().root().exists());
}

void tst_QNBConfig::toBool_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("result");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0") << "0" << false;
    // Case and outer blanks are ignored.
    QTest::newRow("TRUE") << " TRUE " << true;
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("on") << "On" << true;
    QTest::newRow("5") << "5" << true;
    // Numbers count as true only above zero: 5 is true, 0 and -1 are not.
    QTest::newRow("-1") << "-1" << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("text") << "enabled" << false;
}

void tst_QNBConfig::toBool()
{
    QFETCH(QString, value);
    QFETCH(bool, result);
    QNBConfig c;
    // The last argument turns off writing at once, as this object has no file behind it.
    c.setValue("flag", value, "b", false);
    QCOMPARE(c.getValue("flag").toBool(), result);
}

void tst_QNBConfig::typedValues()
{
    QNBConfig c;
    c.parse("max_log_kb = 65.5\nn = 12\nlist:l = name(s)%|%%|%id(n)\nempty:l =\n");
    QCOMPARE(c.getValue("max_log_kb").toDouble(), 65.5);
    QCOMPARE(c.getValue("n").toInt(), 12);
    // The separator is "%|%". Two of them in a row enclose an empty item, which is kept, so three
    // items come out. An empty value gives an empty list and not a list with one empty string.
    QCOMPARE(c.getValue("list").toList(), QStringList({"name(s)", "", "id(n)"}));
    QVERIFY(c.getValue("empty").toList().isEmpty());
}

void tst_QNBConfig::editKeepsOtherLines()
{
    QNBConfig c;
    c.parse(QString::fromUtf8(sample));
    QVERIFY(c.setValue("admin_passwd", "ffee", "s", false));
    // An entry in a section is addressed by its full name, but its line keeps the short one. An
    // empty type leaves out the colon part.
    QVERIFY(c.setValue("v1.vendors", "create table vendors (x)", QString(), false));
    QVERIFY(c.setValue("recent_files", "a%|%b", "l", false));
    const QString text = c.writeAll();
    QString expected = QString::fromUtf8(sample);
    // An edited line is written anew as "name:type = value", so its spacing changes while the
    // untouched lines keep theirs.
    expected.replace("admin_passwd:s=ab12\n", "admin_passwd:s = ffee\n");
    expected.replace("vendors = create table vendors (id integer primary key)\n",
                     "vendors = create table vendors (x)\n");
    expected.replace("\r\n", "\n");  // line ends are written as line feeds
    // The sample ends inside [v1]. The empty section header leads back to the top level; without
    // it the new entry would be read as "v1.recent_files", which the last check rules out.
    expected += "[]\nrecent_files:l = a%|%b\n";
    QCOMPARE(text, expected);
    QNBConfig back;
    back.parse(text);
    QCOMPARE(back.value("admin_passwd"), QStringLiteral("ffee"));
    QCOMPARE(back.value("recent_files"), QStringLiteral("a%|%b"));
    QCOMPARE(back.value("v1.vendors"), QStringLiteral("create table vendors (x)"));
    QVERIFY(!back.hasEntry("v1.recent_files"));
}

void tst_QNBConfig::appendAfterSection()
{
    // A DALI-like document built in memory: dotted names, no sections.
    QNBConfig c;
    // Leaves a single blank line, which is why the expected text starts with a line feed.
    c.parse("\n");
    c.setValue("ballasts_count", "1", "n", false);
    c.setValue("ballast.0.pos", "10;20", "v", false);
    c.setValue("groups.1", "", "s", false);
    // No section is open here, so no "[]" is needed, and dotted names are written out in full.
    QCOMPARE(c.writeAll(),
             QStringLiteral("\nballasts_count:n = 1\nballast.0.pos:v = 10;20\ngroups.1:s = \n"));
    QNBConfig back;
    back.parse(c.writeAll());
    QCOMPARE(back.getValue("ballast").getValue("0").getValue("pos").value(), QStringLiteral("10;20"));
    QVERIFY(back.getValue("groups.1").exists());
}

void tst_QNBConfig::multiLineValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("two lines") << "first line\nsecond line";
    QTest::newRow("empty middle line") << "a\n\nb";
    // The backslash at the end of the value must not be read as a sign that the value goes on in
    // the next line.
    QTest::newRow("ends in backslash") << "C:\\dir\\";
    QTest::newRow("line ends in backslash") << "a\\\nb";
    QTest::newRow("hash and equals") << "#x = y";
}

void tst_QNBConfig::multiLineValues()
{
    QFETCH(QString, value);
    QNBConfig c;
    c.setValue("key", value, "s", false);
    // A second entry behind the first shows whether the first value ends where it should:
    // otherwise it would swallow this line.
    c.setValue("after", "x", QString(), false);
    QNBConfig back;
    back.parse(c.writeAll());
    QCOMPARE(back.value("key"), value);
    QCOMPARE(back.value("after"), QStringLiteral("x"));
}

void tst_QNBConfig::invalidNames_data()
{
    // Each of these names would come back different, or not as an entry at all: cut at the equals
    // sign, taken for a comment or section, split over two lines, trimmed, or with an empty last
    // part.
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("equals") << "a=b";
    QTest::newRow("comment") << "#a";
    QTest::newRow("section") << "[a]";
    QTest::newRow("line break") << "a\nb";
    QTest::newRow("outer blank") << " a";
    QTest::newRow("dot at end") << "a.";
}

void tst_QNBConfig::invalidNames()
{
    QFETCH(QString, name);
    QNBConfig c;
    QVERIFY(!c.setValue(name, "v", QString(), false));
    // A refused name must also leave nothing behind.
    QVERIFY(c.keys().isEmpty());
}

void tst_QNBConfig::files()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("server");
    // Opening for reading does not create the file; opening for reading and writing does.
    QNBConfig missing(path, QIODevice::ReadOnly);
    QVERIFY(!missing.isOpen());
    QVERIFY(!QFile::exists(path));

    QNBConfig rw(path, QIODevice::ReadWrite);
    QVERIFY(rw.isOpen());
    QVERIFY(QFile::exists(path));
    // Without the last argument setValue writes to the file right away, so the next object can
    // read the value while this one is still open.
    QVERIFY(rw.setValue("model", QString::fromUtf8("ключ"), "s"));  // written at once

    QNBConfig ro(path);
    QVERIFY(ro.isOpen());
    QVERIFY(!ro.isWritable());
    QCOMPARE(ro.value("model"), QString::fromUtf8("ключ"));
    QVERIFY(!ro.setValue("model", "x", "s"));  // not open for writing
    QVERIFY(!ro.write());
    // Read once more to show that the two refused calls left the file as it was.
    QNBConfig again(path);
    QCOMPARE(again.value("model"), QString::fromUtf8("ключ"));
}

void tst_QNBConfig::appendMissingDefaults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("server");
    const QByteArray original = "# hand-written\nmax_failures = 5   # keep\n\n[extra]\nx = 1\n";
    {
        // The inner block closes the file, and so flushes it, before the configuration opens it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(original);
    }
    QNBConfig c(path, QIODevice::ReadWrite);
    // False means that the name is already there and its value stays; true means that an entry was
    // added.
    QVERIFY(!c.addDefault("max_failures", "3"));
    QVERIFY(c.addDefault("log_io", "1"));
    QVERIFY(c.addDefault("baf_path", ""));
    QVERIFY(c.write());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The old bytes stay as they were and the additions follow in the order of the calls. The file
    // ends in [extra], so "[]" has to come before them.
    QCOMPARE(f.readAll(), original + "[]\nlog_io = 1\nbaf_path = \n");
    QNBConfig back(path);
    // A hash sign starts a comment only at the start of a line; here it belongs to the value.
    QCOMPARE(back.value("max_failures"), QStringLiteral("5   # keep"));
    QCOMPARE(back.value("extra.x"), QStringLiteral("1"));
    QCOMPARE(back.value("log_io"), QStringLiteral("1"));
    QVERIFY(back.hasEntry("baf_path"));
}

void tst_QNBConfig::hostileText_data()
{
    // Texts the fuzz harness (tests/fuzz) found, and a deep tree.
    QTest::addColumn<QByteArray>("text");
    // ".}": an empty first part made the tree walk call itself for ever.
    QTest::newRow("name with an empty first part") << QByteArray::fromHex("2e7d3d0a");
    // The last value continues past the end of the text: a new entry
    // appended after it became part of that value.
    QTest::newRow("text ends inside a continued value")
        << QByteArray::fromHex("23207274203d2031453336300a6e616d653a33203d20427874203d20666972737423"
                               "207274203d2031453336300a6e616d20653a33203d5c");
    // Each part is one level of the tree, so a walk that calls itself for every level would nest
    // about 5000 calls deep.
    QTest::newRow("name of 5000 dotted parts") << QByteArray("a.").repeated(5000) + "b = 1\n";
}

void tst_QNBConfig::hostileText()
{
    QFETCH(QByteArray, text);
    QNBConfig c;
    c.parse(QString::fromUtf8(text));
    // Taken before the edit, so the comparison at the end covers just the entries of the given
    // text.
    const QStringList keys = c.keys();
    int leaves = 0;
    for (const QNBConfig::Entry &e : c.root().leaves()) {
        QVERIFY(c.hasEntry(e.fullName()));
        ++leaves;
    }
    // There may be fewer leaves than keys, since an entry with a value and children is a key but
    // no leaf.
    QVERIFY(leaves <= keys.size());
    QVERIFY(c.setValue("added.entry", "new value", QString(), false));
    QNBConfig back;
    back.parse(c.writeAll());
    QCOMPARE(back.value("added.entry"), QStringLiteral("new value"));
    // Adding one entry and writing the text must not change the value of any other, however odd
    // the text was.
    for (const QString &key : keys)
        QCOMPARE(back.value(key), c.value(key));
}

// Runs without an application object, so code tested here cannot rely on an event loop.
QTEST_APPLESS_MAIN(tst_QNBConfig)
#include "tst_qnbconfig.moc"
