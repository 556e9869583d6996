// Every resource path that the product's sources name (":/..." and
// "://..." string literals of C++ files, pictures of forms) is in the
// resources of the program or library that names it, or of a library it
// links. Names that code completes at run time are listed below with the
// keys the code puts in; a name ending in "/" (or naming a folder) needs a
// folder with files, unless code only lists what the folder holds. The build writes which target has which sources,
// resource collections and links (tql_write_resource_manifest); a small
// tree of two targets shows that the check finds what is missing.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Names that code completes: the literal and the keys that take the place
// of %1, or that follow the literal when it has no %1.
const QMap<QString, QStringList> &completedNames()
{
    static const QMap<QString, QStringList> names{
        // The client list's operating systems (OSType keys with a picture).
        {QStringLiteral(":/icons/OS-%1.png"),
         {QStringLiteral("Unknown"), QStringLiteral("Linux"), QStringLiteral("Windows"),
          QStringLiteral("QNX"), QStringLiteral("FreeBSD"), QStringLiteral("Android"),
          QStringLiteral("MacOS"), QStringLiteral("iOS"), QStringLiteral("Blackberry")}},
        // The device list's I/O device classes.
        {QStringLiteral(":/icons/dev-%1.png"),
         {QStringLiteral("NBEthernet"), QStringLiteral("NBFile"), QStringLiteral("NBSerial"),
          QStringLiteral("NBUSB")}},
        // The light's three kinds of picture: off, full, glow, highlight
        // (the spot has no glow).
        {QStringLiteral(":/icons/light_bulb"),
         {QStringLiteral("_0.png"), QStringLiteral("_100.png"), QStringLiteral("_w.png"),
          QStringLiteral("_h.png")}},
        {QStringLiteral(":/icons/light_led"),
         {QStringLiteral("_0.png"), QStringLiteral("_100.png"), QStringLiteral("_w.png"),
          QStringLiteral("_h.png")}},
        {QStringLiteral(":/icons/light_spot"),
         {QStringLiteral("_0.png"), QStringLiteral("_100.png"), QStringLiteral("_h.png")}},
    };
    return names;
}

// Folders that code lists rather than names files of; they may be empty.
bool listedFolder(const QString &name)
{
    // The panel's fonts, registered when there are any.
    return name == QLatin1String(":/fonts/");
}

struct Named
{
    QString name;
    QString file;
    int line = 0;
};

// The string literals of C++ text that begin with ":/", outside comments.
QVector<Named> cppNames(const QString &file, const QString &text)
{
    QVector<Named> found;
    int line = 1;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('/')) {
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
            --i;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            const int end = text.indexOf(QLatin1String("*/"), i + 2);
            const int stop = end < 0 ? n : end + 2;
            line += text.midRef(i, stop - i).count(QLatin1Char('\n'));
            i = stop - 1;
        } else if (c == QLatin1Char('\'')) {
            // A character literal, which may be a quote.
            ++i;
            while (i < n && text.at(i) != QLatin1Char('\'')) {
                if (text.at(i) == QLatin1Char('\\'))
                    ++i;
                ++i;
            }
        } else if (c == QLatin1Char('"')) {
            const bool raw = i > 0 && text.at(i - 1) == QLatin1Char('R');
            QString literal;
            const int start = line;
            if (raw) {
                const int open = text.indexOf(QLatin1Char('('), i);
                const QString close = QLatin1Char(')') + text.mid(i + 1, open - i - 1) + QLatin1Char('"');
                const int end = text.indexOf(close, open);
                const int stop = end < 0 ? n : end;
                literal = text.mid(open + 1, stop - open - 1);
                line += literal.count(QLatin1Char('\n'));
                i = end < 0 ? n : end + close.size() - 1;
            } else {
                ++i;
                while (i < n && text.at(i) != QLatin1Char('"') && text.at(i) != QLatin1Char('\n')) {
                    if (text.at(i) == QLatin1Char('\\') && i + 1 < n)
                        literal += text.at(++i);
                    else
                        literal += text.at(i);
                    ++i;
                }
            }
            if (literal.startsWith(QLatin1String(":/")))
                found.append({literal, file, start});
        }
    }
    return found;
}

// The pictures of a form: element texts that begin with ":/".
QVector<Named> formNames(const QString &file, const QString &text)
{
    QVector<Named> found;
    static const QRegularExpression picture(QStringLiteral(">(:/[^<]*)<"));
    for (auto m = picture.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        found.append(
            {match.captured(1), file, text.leftRef(match.capturedStart()).count(QLatin1Char('\n')) + 1});
    }
    return found;
}

// The resource path of a name: ":/a/b" and "://a/b" are both "/a/b".
QString resourcePath(const QString &name)
{
    QString path = name.mid(1);
    while (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
    return path;
}

struct Target
{
    QStringList sources;
    QStringList collections;
    QStringList links;
};

class ResourceCheck
{
public:
    // Reads the build's manifest; false with *error when it cannot.
    bool read(const QString &manifest, QString *error)
    {
        QFile file(manifest);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = QStringLiteral("cannot read %1").arg(manifest);
            return false;
        }
        Target *current = nullptr;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            const int space = line.indexOf(QLatin1Char(' '));
            if (space < 0)
                continue;
            const QString kind = line.left(space);
            const QString value = line.mid(space + 1);
            if (kind == QLatin1String("target")) {
                current = &m_targets[value];
                continue;
            }
            if (!current) {
                *error = QStringLiteral("%1 names no target before \"%2\"").arg(manifest, line);
                return false;
            }
            if (kind == QLatin1String("source"))
                current->sources << value;
            else if (kind == QLatin1String("resources"))
                current->collections << value;
            else if (kind == QLatin1String("link"))
                current->links << value;
        }
        if (m_targets.isEmpty()) {
            *error = QStringLiteral("%1 lists no target").arg(manifest);
            return false;
        }
        return true;
    }

    int targetCount() const { return m_targets.size(); }

    // One line per name that is not where its target finds it, and per
    // resource collection that lists a file that is not there.
    QStringList problems()
    {
        QStringList out;
        for (auto t = m_targets.cbegin(); t != m_targets.cend(); ++t) {
            const QSet<QString> paths = reach(t.key(), &out);
            for (const QString &source : t->sources)
                for (const Named &named : namesOf(source, &out))
                    check(t.key(), named, paths, &out);
        }
        out.removeDuplicates();
        return out;
    }

private:
    QVector<Named> namesOf(const QString &source, QStringList *out) const
    {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            out->append(QStringLiteral("%1 cannot be read").arg(source));
            return {};
        }
        const QString text = QString::fromUtf8(file.readAll());
        return source.endsWith(QLatin1String(".ui")) ? formNames(source, text) : cppNames(source, text);
    }

    // The resource paths of one collection file.
    QSet<QString> collection(const QString &qrc, QStringList *out)
    {
        if (m_collections.contains(qrc))
            return m_collections.value(qrc);
        QSet<QString> paths;
        QFile file(qrc);
        if (!file.open(QIODevice::ReadOnly)) {
            out->append(QStringLiteral("%1 cannot be read").arg(qrc));
            m_collections.insert(qrc, paths);
            return paths;
        }
        const QDir folder = QFileInfo(qrc).absoluteDir();
        QXmlStreamReader xml(&file);
        QString prefix;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("qresource")) {
                prefix = xml.attributes().value(QLatin1String("prefix")).toString();
            } else if (xml.name() == QLatin1String("file")) {
                const QString alias = xml.attributes().value(QLatin1String("alias")).toString();
                const QString listed = xml.readElementText().trimmed();
                if (!QFileInfo::exists(folder.filePath(listed)))
                    out->append(QStringLiteral("%1 lists %2, which is not there").arg(qrc, listed));
                QString path =
                    QLatin1Char('/') + prefix + QLatin1Char('/') + (alias.isEmpty() ? listed : alias);
                path.replace(QRegularExpression(QStringLiteral("/+")), QStringLiteral("/"));
                paths.insert(path);
            }
        }
        if (xml.hasError())
            out->append(QStringLiteral("%1: %2").arg(qrc, xml.errorString()));
        m_collections.insert(qrc, paths);
        return paths;
    }

    // The resource paths a target finds: its own and those of every
    // target it links, however deep.
    QSet<QString> reach(const QString &target, QStringList *out)
    {
        QSet<QString> paths;
        QSet<QString> seen;
        QStringList todo{target};
        while (!todo.isEmpty()) {
            const QString name = todo.takeLast();
            if (seen.contains(name))
                continue;
            seen.insert(name);
            const Target t = m_targets.value(name);
            for (const QString &qrc : t.collections)
                paths.unite(collection(qrc, out));
            todo << t.links;
        }
        return paths;
    }

    static void check(const QString &target, const Named &named, const QSet<QString> &paths, QStringList *out)
    {
        const QString path = resourcePath(named.name);
        const QString where =
            QStringLiteral("%1:%2 (%3) names \"%4\"").arg(named.file).arg(named.line).arg(target, named.name);
        if (path == QLatin1String("/"))
            return;  // the root: a package of its own is built under it
        if (listedFolder(named.name))
            return;
        const auto completed = completedNames().constFind(named.name);
        if (completed != completedNames().cend()) {
            for (const QString &key : *completed) {
                const QString name =
                    named.name.contains(QLatin1String("%1")) ? named.name.arg(key) : named.name + key;
                if (!paths.contains(resourcePath(name)))
                    out->append(QStringLiteral("%1, and \"%2\" is missing").arg(where, name));
            }
            return;
        }
        if (named.name.contains(QLatin1Char('%'))) {
            out->append(QStringLiteral("%1, which this check does not know how to complete").arg(where));
            return;
        }
        if (paths.contains(path))
            return;
        const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        for (const QString &p : paths)
            if (p.startsWith(folder))
                return;
        out->append(QStringLiteral("%1, which neither it nor what it links holds").arg(where));
    }

    QMap<QString, Target> m_targets;
    QHash<QString, QSet<QString>> m_collections;
};

}  // namespace

class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void findsWhatIsMissing_data();
    void findsWhatIsMissing();
    void productHasEveryNamedResource();
};

// A library with one picture and a program that links it; the program's
// source and form name what the row gives.
void tst_Resources::findsWhatIsMissing_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("from the linked library")
        << "QIcon(QStringLiteral(\":/icons/lib.png\"));" << QString() << QStringList();
    QTest::newRow("its own") << "QIcon(\"://icons/own.png\");" << QString() << QStringList();
    QTest::newRow("missing") << "QIcon(QStringLiteral(\":/icons/none.png\"));" << QString()
                             << QStringList{"names \":/icons/none.png\""};
    QTest::newRow("in a form") << QString() << "<iconset><normaloff>:/icons/none.png</normaloff></iconset>"
                               << QStringList{"form.ui:1 (program) names \":/icons/none.png\""};
    QTest::newRow("comments and links") << "// \":/icons/none.png\"\n/* \":/icons/none.png\" */\n"
                                           "auto u = \"tqlserver://relay/\"; char q = '\"';"
                                        << QString() << QStringList();
    QTest::newRow("on the second line")
        << "int a;\nQIcon(\":/icons/none.png\");" << QString() << QStringList{"program.cpp:2 (program)"};
    QTest::newRow("a folder") << "QDir(\":/icons/\"); QDir(\"://icons\");" << QString() << QStringList();
    QTest::newRow("an empty folder") << "QDir(\":/shaders/\");" << QString()
                                     << QStringList{"names \":/shaders/\""};
    QTest::newRow("a listed folder") << "QDir(\":/fonts/\");" << QString() << QStringList();
    QTest::newRow("completed") << "QIcon(QStringLiteral(\":/icons/OS-%1.png\").arg(key));" << QString()
                               << QStringList{"\":/icons/OS-Linux.png\" is missing", "is missing"};
    QTest::newRow("not known how to complete") << "QIcon(QStringLiteral(\":/icons/x-%1.png\").arg(key));"
                                               << QString() << QStringList{"does not know how to complete"};
}

void tst_Resources::findsWhatIsMissing()
{
    QFETCH(QString, source);
    QFETCH(QString, form);
    QFETCH(QStringList, problems);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto write = [&](const QString &name, const QString &text) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    };
    write(QStringLiteral("lib.png"), QStringLiteral("."));
    write(QStringLiteral("own.png"), QStringLiteral("."));
    write(QStringLiteral("OS-Unknown.png"), QStringLiteral("."));
    write(QStringLiteral("lib.qrc"),
          QStringLiteral("<RCC><qresource prefix=\"/\"><file alias=\"icons/lib.png\">lib.png</file>"
                         "<file alias=\"icons/OS-Unknown.png\">OS-Unknown.png</file></qresource></RCC>"));
    write(QStringLiteral("program.qrc"),
          QStringLiteral("<RCC><qresource prefix=\"/icons\"><file>own.png</file></qresource></RCC>"));
    write(QStringLiteral("program.cpp"), source);
    write(QStringLiteral("form.ui"), form);
    // The library names the program's picture, which it does not link.
    write(QStringLiteral("lib.cpp"), QStringLiteral("QIcon(\":/icons/own.png\");"));
    write(QStringLiteral("manifest"),
          QStringLiteral("target lib\nsource %1/lib.cpp\nresources %1/lib.qrc\n"
                         "target program\nsource %1/program.cpp\nsource %1/form.ui\n"
                         "resources %1/program.qrc\nlink lib\n")
              .arg(dir.path()));

    ResourceCheck check;
    QString error;
    QVERIFY2(check.read(dir.filePath(QStringLiteral("manifest")), &error), qPrintable(error));
    QStringList found = check.problems();
    const QString libraryProblem = QStringLiteral("lib.cpp:1 (lib) names \":/icons/own.png\"");
    QVERIFY2(!found.filter(libraryProblem).isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    // What the program's names give: each expected line is found, and each
    // line found is expected.
    found = found.filter(QStringLiteral("(program)"));
    const QString all = found.join(QLatin1Char('\n'));
    for (const QString &expected : problems)
        QVERIFY2(!found.filter(expected).isEmpty(), qPrintable(all));
    for (const QString &line : found) {
        bool expected = false;
        for (const QString &p : problems)
            expected = expected || line.contains(p);
        QVERIFY2(expected, qPrintable(line));
    }
}

void tst_Resources::productHasEveryNamedResource()
{
    const QString manifest =
        qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/resource_manifest.txt");
    ResourceCheck check;
    QString error;
    QVERIFY2(check.read(manifest, &error), qPrintable(error));
    QVERIFY(check.targetCount() > 20);
    const QStringList problems = check.problems();
    for (const QString &problem : problems)
        qWarning().noquote() << problem;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 names missing").arg(problems.size())));
}

QTEST_GUILESS_MAIN(tst_Resources)

#include "tst_resources.moc"
