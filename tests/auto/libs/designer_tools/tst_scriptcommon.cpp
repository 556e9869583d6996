// The fixed completion tables: their sizes, the one link into a script
// (the include entry), the documentation links and the settings they come
// from, and that every call gives a list of its own.

#include <common/scratchhome.h>
#include <designer_tools/script_common.h>

#include <QSettings>
#include <QTest>

#include <functional>

namespace {

using Table = std::function<ScriptCommon::Entries()>;
using GroupTable = std::function<ScriptCommon::Groups()>;

// Pairs the table names used by the sizes, links and hints rows with the functions that build the
// flat tables. The map holds functions rather than lists, so a table is built at the moment its
// function is called. A row whose name has no pair here gets an empty std::function from value(),
// and calling that throws std::bad_function_call; a new row therefore needs its pair first.
const QMap<QString, Table> &tables()
{
    static const QMap<QString, Table> all{
        {"keywords", ScriptCommon::acKeywords},
        {"functions", ScriptCommon::acFunctions},
        {"objects", ScriptCommon::acObjects},
        {"namespaces", ScriptCommon::acNamespaces},
        {"Math constants", ScriptCommon::acMathConst},
        {"Math functions", ScriptCommon::acMathFunc},
        {"Number constants", ScriptCommon::acNumberConst},
        {"Number functions", ScriptCommon::acNumberFunc},
    };
    return all;
}

// Counterpart of tables() for the member tables, kept apart because these functions return groups,
// pairs of an id and its entries, instead of a flat list.
const QMap<QString, GroupTable> &groupTables()
{
    static const QMap<QString, GroupTable> all{{"String", ScriptCommon::aclString},
                                               {"Array", ScriptCommon::aclArray},
                                               {"Boolean", ScriptCommon::aclBoolean},
                                               {"Number", ScriptCommon::aclNumber}};
    return all;
}

// Flattens both kinds of table into one list and drops the group ids. The order follows the sorted
// QMap keys, not the initialisers: "Math constants" comes before "functions" because capitals sort
// first. Use it for checks that don't depend on order.
ScriptCommon::Entries everyEntry()
{
    ScriptCommon::Entries all;
    for (const Table &table : tables())
        all += table();
    // The temporary list from table() is kept alive by the inner range loop until that loop ends,
    // so the group references stay valid while their entries are appended.
    for (const GroupTable &table : groupTables())
        for (const QCodeEdit::ACGroup &group : table())
            all += group.second;
    return all;
}

// Returns the first entry whose name is exactly equal, brackets and blanks included, or null. The
// pointer leads into the list passed in: it is good only while that list exists unchanged, and for
// a temporary list only to the end of the full expression.
const QCodeEdit::ACEntry *named(const ScriptCommon::Entries &entries, const QString &name)
{
    for (const QCodeEdit::ACEntry &entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

}  // namespace

// Qt Test runs a slot once per row of the _data slot that bears its name, and runs the slots in
// the order they are declared. The settings test therefore comes after those that expect the
// default link roots.
class tst_ScriptCommon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizes_data();
    void sizes();
    void memberGroups_data();
    void memberGroups();
    void onlyTheIncludeEntryIsALink();
    void links_data();
    void links();
    void hints_data();
    void hints();
    void linksFollowTheSettings();
    void everyCallGivesANewList();

private:
    // A member, so that it outlives the last slot that reads or writes settings.
    ScratchHome m_home;
};

void tst_ScriptCommon::initTestCase()
{
    // linksFollowTheSettings writes to and clears the TQL/ScriptEditor settings, so the scratch
    // home has to be applied before it. If this check fails, Qt Test runs none of the test slots.
    QVERIFY(m_home.apply());
}

// The first and last names pin both ends of a table and the size pins its length; a swap in the
// middle goes unnoticed here. Names are the full text of the entry, with parameters and defaults.
void tst_ScriptCommon::sizes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("keywords") << "keywords" << 29 << "var"
                              << "until ( )";
    QTest::newRow("functions")
        << "functions" << 17 << "include(\"file\")"
        << "dateToSecs(years, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0, "
           "milliseconds = 0)";
    QTest::newRow("objects") << "objects" << 11 << "Error"
                             << "Set";
    QTest::newRow("namespaces") << "namespaces" << 6 << "Qt"
                                << "JSON";
    QTest::newRow("Math constants") << "Math constants" << 8 << "E"
                                    << "SQRT2";
    QTest::newRow("Math functions") << "Math functions" << 18 << "abs(x)"
                                    << "tan(x)";
    QTest::newRow("Number constants") << "Number constants" << 8 << "EPSILON"
                                      << "POSITIVE_INFINITY";
    QTest::newRow("Number functions") << "Number functions" << 6 << "isFinite(testValue)"
                                      << "parseInt(string)";
}

void tst_ScriptCommon::sizes()
{
    QFETCH(QString, table);
    QFETCH(int, size);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const ScriptCommon::Entries entries = tables().value(table)();
    // Compared before first() and last() are called, which need a list that isn't empty. A
    // mismatch leaves the slot at once, and the sizes in the rows are all above zero.
    QCOMPARE(entries.size(), size);
    QCOMPARE(entries.first().name, first);
    QCOMPARE(entries.last().name, last);
}

// The ids and sizes run in parallel: for String, {9, 10} and {1, 26} mean one entry in group 9,
// then 26 in group 10. firstFunction is looked up in the last group, so the functions must stay
// last.
void tst_ScriptCommon::memberGroups_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QString>("firstFunction");
    QTest::newRow("String") << "String" << QList<int>{9, 10} << QList<int>{1, 26} << "charAt(pos)";
    QTest::newRow("Array") << "Array" << QList<int>{9, 10} << QList<int>{1, 28} << "toString()";
    // Boolean and Number have group 10 alone, as their values have no length property to put in
    // group 9.
    QTest::newRow("Boolean") << "Boolean" << QList<int>{10} << QList<int>{1} << "toString()";
    QTest::newRow("Number") << "Number" << QList<int>{10} << QList<int>{5} << "toString(radix)";
}

void tst_ScriptCommon::memberGroups()
{
    QFETCH(QString, table);
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, sizes);
    QFETCH(QString, firstFunction);
    const ScriptCommon::Groups groups = groupTables().value(table)();
    // Gathered first and compared as whole lists, so that a lacking, extra or reordered group
    // fails and the message shows the position.
    QList<int> gotIds, gotSizes;
    for (const QCodeEdit::ACGroup &group : groups) {
        gotIds << group.first;
        gotSizes << group.second.size();
    }
    QCOMPARE(gotIds, ids);
    QCOMPARE(gotSizes, sizes);
    QCOMPARE(groups.last().second.first().name, firstFunction);
    // Group 9, where a table has one, comes first and holds just "length"; the rows without it
    // skip this check.
    if (ids.first() == 9)
        QCOMPARE(groups.first().second.first().name, QStringLiteral("length"));
}

// An entry counts as a link into a script when its pos is 0 or more. The loop ties that to the
// include name, and the count afterwards proves that the name occurs exactly once over the flat
// and member tables; the loop alone would also pass with no include entry or with two.
void tst_ScriptCommon::onlyTheIncludeEntryIsALink()
{
    const ScriptCommon::Entries functions = ScriptCommon::acFunctions();
    QCOMPARE(functions.first().name, ScriptCommon::includeACName());
    QCOMPARE(ScriptCommon::includeACName(), QStringLiteral("include(\"file\")"));
    int links = 0;
    for (const QCodeEdit::ACEntry &entry : everyEntry()) {
        // The inner choice gives the expected value: 0 for include("file"), -1 for the rest. The
        // entry's name is the failure message, since the loop would otherwise not tell which one
        // broke.
        QVERIFY2(entry.pos == (entry.name == ScriptCommon::includeACName() ? 0 : -1), qPrintable(entry.name));
        QVERIFY(entry.path.isEmpty());
        QVERIFY(!entry.data.isValid());
        links += entry.pos >= 0 ? 1 : 0;
    }
    QCOMPARE(links, 1);
}

// Counts the entries that carry a documentation link, not the table's entries: 14 of the 29
// keywords, 1 of the 17 functions, none of the 6 namespaces. In the other five tables the number
// equals the size in sizes_data, so an entry added there needs a link too.
void tst_ScriptCommon::links_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("linked");
    QTest::newRow("keywords") << "keywords" << 14;
    QTest::newRow("functions: eval only") << "functions" << 1;
    QTest::newRow("objects") << "objects" << 11;
    QTest::newRow("namespaces") << "namespaces" << 0;
    QTest::newRow("Math constants") << "Math constants" << 8;
    QTest::newRow("Math functions") << "Math functions" << 18;
    QTest::newRow("Number constants") << "Number constants" << 8;
    QTest::newRow("Number functions") << "Number functions" << 6;
}

void tst_ScriptCommon::links()
{
    QFETCH(QString, table);
    QFETCH(int, linked);
    int n = 0;
    for (const QCodeEdit::ACEntry &entry : tables().value(table)()) {
        // An empty link is allowed and merely not counted; the total at the end catches a link
        // that got lost.
        if (entry.link.isEmpty())
            continue;
        ++n;
        QVERIFY2(entry.link.isValid() && entry.link.scheme() == QLatin1String("https"),
                 qPrintable(entry.name));
    }
    QCOMPARE(n, linked);
}

// The name column has to repeat the entry's text to the blank, because named() compares it
// exactly.
void tst_ScriptCommon::hints_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("hint");
    QTest::newRow("include") << "functions"
                             << "include(\"file\")"
                             << "function"
                             << "Include another script file";
    QTest::newRow("log") << "functions"
                         << "log(msg, type = TQServer.Info)"
                         << "function"
                         << "Add message to TQL_Server log";
    QTest::newRow("disconnect has none") << "functions"
                                         << "disconnect(func)"
                                         << "function"
                                         << "";
    QTest::newRow("TQL has none") << "namespaces"
                                  << "TQL"
                                  << ""
                                  << "";
    QTest::newRow("TQServer") << "namespaces"
                              << "TQServer"
                              << ""
                              << "TQL enums";
    // This row and the next fix the two bracket styles of the keywords: "while ( )" with a blank
    // inside, "switch (v)" with a parameter.
    QTest::newRow("blank inside the brackets") << "keywords"
                                               << "while ( )"
                                               << ""
                                               << "";
    QTest::newRow("blank before the bracket") << "keywords"
                                              << "switch (v)"
                                              << ""
                                              << "";
    QTest::newRow("object") << "objects"
                            << "RegExp"
                            << "type"
                            << "";
    QTest::newRow("Math function") << "Math functions"
                                   << "atan2(y, x)"
                                   << "function"
                                   << "";
    // The type column differs between the two number-related tables: Math functions say
    // "function", these say "Number".
    QTest::newRow("Number function") << "Number functions"
                                     << "parseFloat(string)"
                                     << "Number"
                                     << "";
}

void tst_ScriptCommon::hints()
{
    QFETCH(QString, table);
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, hint);
    // Kept in a local because the pointer from named() leads into it.
    const ScriptCommon::Entries entries = tables().value(table)();
    const QCodeEdit::ACEntry *entry = named(entries, name);
    QVERIFY(entry);
    QCOMPARE(entry->type, type);
    QCOMPARE(entry->hint, hint);
}

// Goes through three stages that depend on their order: links built from the default roots, links
// after both roots are changed in the settings, then the settings cleared again.
void tst_ScriptCommon::linksFollowTheSettings()
{
    const QString root = QString::fromLatin1(ScriptCommon::DefaultHrefRoot);
    QCOMPARE(ScriptCommon::hrefRoot(), root);
    // The link is the root plus a path without the parameters: "max(v0, v1, ...)" becomes
    // Math/max, while the global eval sits directly below the root. toString() is called within
    // the same expression, while the temporary table still exists.
    QCOMPARE(named(ScriptCommon::acMathFunc(), QStringLiteral("max(v0, v1, ...)"))->link.toString(),
             root + QStringLiteral("Math/max"));
    QCOMPARE(named(ScriptCommon::acFunctions(), QStringLiteral("eval(str)"))->link.toString(),
             root + QStringLiteral("eval"));
    QCOMPARE(ScriptCommon::aclString().first().second.first().link.toString(),
             root + QStringLiteral("String/length"));
    // Keywords are linked below the tutorial root instead, so only the start of the address is
    // compared.
    QVERIFY(named(ScriptCommon::acKeywords(), QStringLiteral("var"))
                ->link.toString()
                .startsWith(QLatin1String(ScriptCommon::DefaultTutorialRoot)));

    {
        // The inner scope destroys the QSettings object, which writes out pending changes, before
        // the tables are built again. The new roots must show at the next call, so roots
        // remembered from the stage above would fail.
        QSettings settings(QStringLiteral("TQL"), QStringLiteral("ScriptEditor"));
        settings.setValue(QStringLiteral("href_root"), QStringLiteral("https://docs.example.org/js/"));
        settings.setValue(QStringLiteral("tutorial_root"), QStringLiteral("https://learn.example.org/"));
    }
    QCOMPARE(named(ScriptCommon::acObjects(), QStringLiteral("Date"))->link.toString(),
             QStringLiteral("https://docs.example.org/js/Date"));
    QCOMPARE(named(ScriptCommon::acKeywords(), QStringLiteral("this"))->link.host(),
             QStringLiteral("learn.example.org"));
    // Puts the default roots back in force for whatever runs next.
    QSettings(QStringLiteral("TQL"), QStringLiteral("ScriptEditor")).clear();
}

// Damages one returned list and asks again. Had the functions handed out shared state that can be
// altered, the renamed first entry or the missing last one would turn up in the new list.
void tst_ScriptCommon::everyCallGivesANewList()
{
    ScriptCommon::Entries first = ScriptCommon::acFunctions();
    const ScriptCommon::Entries untouched = ScriptCommon::acFunctions();
    first[0].name = QStringLiteral("changed");
    first.removeLast();
    const ScriptCommon::Entries again = ScriptCommon::acFunctions();
    QCOMPARE(again.size(), untouched.size());
    QCOMPARE(again.first().name, ScriptCommon::includeACName());

    ScriptCommon::Groups groups = ScriptCommon::aclArray();
    // Index 1 is group 10, the Array functions; index 0 holds length. The fresh table must still
    // have its 28 entries.
    groups[1].second.clear();
    QCOMPARE(ScriptCommon::aclArray().at(1).second.size(), 28);
}

QTEST_MAIN(tst_ScriptCommon)
#include "tst_scriptcommon.moc"
