// The designer's preferences file: completed with its defaults on the
// first start and left alone afterwards, applied to the designer core, and
// edited in the dialog (OK writes, Cancel drops the edits, keys alone end
// nothing).

#include <kel/qnbconfig.h>
#include <tql_architect/core.h>
#include <tql_architect/preferences_window.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the list, so comparing the result checks the sequence as well as the names.
QStringList namesOf(const QList<PropertyStorage::Property> &list)
{
    QStringList names;
    for (const PropertyStorage::Property &p : list)
        names << p.name;
    return names;
}

// Searches column 0 at every depth for the whole name. With no match, value(0) on the empty list
// gives null instead of asserting, so the caller has to test the pointer.
QTreeWidgetItem *rowOf(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> items = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return items.value(0);
}

}  // namespace

// The test functions share the path and the folder below, and those that apply preferences also
// share the one TQDesignerCore instance, whose values outlive a single test.
class tst_Preferences : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStart();
    void existingEntriesStay_data();
    void existingEntriesStay();
    void appliedToCore();
    void dialogCancelAndOk();
    void keysEndNothing_data();
    void keysEndNothing();

private:
    // Set again by init() before each test. Nothing exists at this path until a test seeds it or
    // opens a config for writing.
    QString m_file;
    // Lives as long as the test object. init() removes only the preferences file, so a projects
    // folder made by one test is still there for the next.
    QTemporaryDir m_dir;
    // A file whose projects folder is inside the test's folder.
    void seed(const QByteArray &extra = QByteArray());
};

// QtTest runs this before each test function and each data row, so every one of them begins
// without a preferences file.
void tst_Preferences::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("tql_architect"));
    QFile::remove(m_file);
}

// Writes the projects folder first, so that complete() finds the entry present and does not put
// the default documents folder there. The extra text must bring its own line ends.
void tst_Preferences::seed(const QByteArray &extra)
{
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("projects dir:s = " + m_dir.filePath(QStringLiteral("projects")).toUtf8() + "\n" + extra);
}

void tst_Preferences::firstStart()
{
    {
        // The scope destroys the writing object before the file is read back through a second one.
        QNBConfig config(m_file, QIODevice::ReadWrite);
        QVERIFY(config.isOpen());
        TQDesignerPreferences::complete(config);
    }
    QNBConfig written(m_file);
    // The list comparison is strict about order, so a default added or moved in complete() has to
    // be added or moved here too.
    const QStringList keys{"projects dir",
                           "database dir",
                           "default project properties",
                           "default block properties",
                           "default bus properties",
                           "default pin properties",
                           "trace cross buses",
                           "block animation",
                           "view animation",
                           "history limit"};
    QCOMPARE(written.keys(), keys);
    // The $documents placeholder is stored as it stands, not expanded to a real path.
    QCOMPARE(written.getValue(QStringLiteral("projects dir")).value(),
             QStringLiteral("$documents/TQ_Architect/projects"));
    // Each item carries its type in parentheses. Applying to the core takes it off again:
    // "length(f)" becomes the property "length".
    QCOMPARE(written.getValue(QStringLiteral("default bus properties")).toList(),
             (QStringList{"name(s)", "comment(s)", "length(f)"}));
    QCOMPARE(written.getValue(QStringLiteral("default bus properties")).type(), QStringLiteral("l"));
    // The entry exists, as the key list above shows, but holds an empty value.
    QCOMPARE(written.getValue(QStringLiteral("default pin properties")).value(), QString());
    QCOMPARE(written.getValue(QStringLiteral("trace cross buses")).type(), QStringLiteral("b"));
    QCOMPARE(written.getValue(QStringLiteral("history limit")).toInt(), 64);

    // A second start writes nothing.
    const QByteArray before = contentsOf(m_file);
    {
        QNBConfig config(m_file, QIODevice::ReadWrite);
        TQDesignerPreferences::complete(config);
    }
    // Comparing bytes also catches entries that are only reordered or reformatted, which a
    // comparison of keys and values would miss.
    QCOMPARE(contentsOf(m_file), before);
}

void tst_Preferences::existingEntriesStay_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // An entry without a value counts as present: it must stay empty and not become 64.
    QTest::newRow("empty limit") << QByteArray("history limit:n =\n") << "history limit"
                                 << "";
    QTest::newRow("own folder") << QByteArray("database dir:s = dbs\n") << "database dir"
                                << "dbs";
    QTest::newRow("empty list") << QByteArray("default block properties:l =\n") << "default block properties"
                                << "";
}

void tst_Preferences::existingEntriesStay()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    seed(line);
    QNBConfig config(m_file, QIODevice::ReadWrite);
    TQDesignerPreferences::complete(config);
    // Read through a new object while config is still open, so complete() must have written to the
    // file already. The fallback "absent" separates a missing entry from an empty one, which these
    // rows expect as "".
    QCOMPARE(QNBConfig(m_file).value(key, QStringLiteral("absent")), value);
    // The seeded file has two entries, the projects folder and the row's own line. The eight
    // missing defaults make ten.
    QCOMPARE(QNBConfig(m_file).keys().size(), 10);
}

void tst_Preferences::appliedToCore()
{
    // Items are separated by %|%. Two separators in a row leave an empty item between "id(n)" and
    // "serial(s)".
    seed("default block properties:l = id(n)%|%%|%serial(s)\n");
    QNBConfig config(m_file, QIODevice::ReadWrite);
    TQDesignerPreferences::complete(config);
    TQDesignerPreferences::applyToCore(config);
    TQDesignerCore *core = TQDesignerCore::instance();
    // cleanPath() drops a trailing slash, so the check does not depend on how the core ends its
    // folder names.
    QCOMPARE(QDir::cleanPath(core->projectsDir), m_dir.filePath(QStringLiteral("projects")));
    QVERIFY(QFileInfo(core->projectsDir).isDir());
    // The empty item names nothing and is dropped.
    QCOMPARE(namesOf(core->defaultBlockProperties), (QStringList{"id", "serial"}));
    // The seeded file says nothing of bus and pin properties, so these come from the defaults that
    // complete() added.
    QCOMPARE(namesOf(core->defaultBusProperties), (QStringList{"name", "comment", "length"}));
    QVERIFY(core->defaultPinProperties.isEmpty());
    const QStringList project = namesOf(core->defaultProjectProperties);
    // Only the first four names are fixed by position. The cloud entries are checked by presence,
    // so others may stand around them.
    QCOMPARE(project.mid(0, 4), (QStringList{"name", "owner", "address", "key"}));
    QVERIFY(project.contains(QStringLiteral("cloud_address")));
    QVERIFY(project.contains(QStringLiteral("cloud_enabled")));

    // Applying again replaces the lists wholesale.
    QVERIFY(config.setValue(QStringLiteral("default block properties"), QStringLiteral("x(s)")));
    TQDesignerPreferences::applyToCore(config);
    QCOMPARE(namesOf(core->defaultBlockProperties), QStringList{"x"});
}

void tst_Preferences::dialogCancelAndOk()
{
    seed();
    QNBConfig config(m_file, QIODevice::ReadWrite);
    TQDesignerPreferences::complete(config);
    // Taken after complete(), so it includes the defaults and Cancel can be checked byte for byte.
    const QByteArray stored = contentsOf(m_file);

    TQDesignerPreferences dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("TQDesignerPreferences"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("TQ Architect - Preferences"));
    QCOMPARE(dialog.size(), QSize(761, 650));
    dialog.nbConfigWidget->setQNBConfig(&config);
    QTreeWidgetItem *limit = rowOf(dialog.nbConfigWidget, QStringLiteral("history limit"));
    QVERIFY(limit);
    // If the row is editable, the widget must have value editing switched on.
    QVERIFY(!(limit->flags() & Qt::ItemIsEditable) || dialog.nbConfigWidget->editValues());
    // Changes the item directly, without opening a cell editor, so the edit works whatever the
    // row's flags are.
    limit->setText(QNBConfigWidget::ValueColumn, QStringLiteral("10"));
    dialog.reject();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Cancel must leave both places alone, the file and the config object that the dialog was
    // given.
    QCOMPARE(contentsOf(m_file), stored);
    QCOMPARE(config.value(QStringLiteral("history limit")), QStringLiteral("64"));
    // The next showing has the file's value.
    limit = rowOf(dialog.nbConfigWidget, QStringLiteral("history limit"));
    // The row was looked up again above, so the check does not rely on the old item having
    // survived the reject.
    QCOMPARE(limit->text(QNBConfigWidget::ValueColumn), QStringLiteral("64"));

    limit->setText(QNBConfigWidget::ValueColumn, QStringLiteral("10"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // A new object reads the file, so the value must be on disk and not just in config.
    QCOMPARE(QNBConfig(m_file).value(QStringLiteral("history limit")), QStringLiteral("10"));
}

void tst_Preferences::keysEndNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void tst_Preferences::keysEndNothing()
{
    QFETCH(int, key);
    TQDesignerPreferences dialog;
    dialog.show();
    // The key press is sent only once the window is really shown, otherwise the visibility check
    // below would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key(key));
    QVERIFY(dialog.isVisible());
    // 0 is the initial result but also the value of Rejected, so it is the visible window that
    // shows Escape did not close the dialog.
    QCOMPARE(dialog.result(), 0);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(tst_Preferences)
#include "tst_preferences.moc"
