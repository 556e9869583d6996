// The simple gateway's block properties: two directions for a block of
// two pins, the lock a device type sets, and the library as loaded.

#include <Gateway/simplegwplugin.h>
#include <common/pluginlibrary.h>
#include <kel/blockitem.h>
#include <kel/keltypes.h>

#include <QtTest>

// Checks what SimpleGWPlugin says about itself, both as an object made directly and through the
// plugin loader, and which properties it offers for a block. The property test builds a block with
// the row's pins and, if asked, a stored lock, passes both to addProperties and flattens the
// result to text rows, so that names, values, comments, flags and order are compared in one go.
class tst_SimpleGWPlugin : public QObject
{
    Q_OBJECT

private slots:
    void identityAndLibrary();
    void properties_data();
    void properties();
};

void tst_SimpleGWPlugin::identityAndLibrary()
{
    SimpleGWPlugin plugin;
    QCOMPARE(plugin.name(), QStringLiteral("Simple gateway"));
    QCOMPARE(plugin.type(), TQPluginBase::Block);
    QCOMPARE(plugin.description(), QStringLiteral("Block plugin"));
    QCOMPARE(plugin.version(), QStringLiteral("0.2"));
    // The object above is made directly from the class; the loader opens the built library, whose
    // entry must show the same name and version.
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(TQL_GATEWAY_LIBRARY));
    QCOMPARE(PluginLibrary::plugins(loader), QStringList{"Simple gateway 1 0.2"});
    loader.unloadPlugins();
}

void tst_SimpleGWPlugin::properties_data()
{
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<QVariant>("fixed");
    QTest::addColumn<QStringList>("rows");  // name|value|comment|flags
    // One row for the lock, then four for each direction: nine in all. The direction values begin
    // with a space.
    const QStringList open{"fixed properties|false|Hide Gateway properties|3",
                           "0: direction| A -> B||13",
                           "0: mode|pack||0",
                           "0: header||Packet header|0",
                           "0: footer||Packet footer|0",
                           "1: direction| B -> A||13",
                           "1: mode|pack||0",
                           "1: header||Packet header|0",
                           "1: footer||Packet footer|0"};
    QStringList locked = open;
    // Starts at 1 because the lock's own row stays as it is. The others gain the bits of 3: 0
    // becomes 3 and 13 becomes 15. Splitting keeps empty fields, so the flags are at index 3 even
    // without a value or comment.
    for (int i = 1; i < locked.size(); ++i) {
        QStringList f = locked.at(i).split('|');
        f[3] = QString::number(f.at(3).toInt() | 3);
        locked[i] = f.join('|');
    }
    // An invalid QVariant stands for a block with no stored lock, which must give the same rows as
    // a stored false.
    QTest::newRow("two pins") << QStringList{"A", "B"} << QVariant() << open;
    QTest::newRow("two pins, unlocked") << QStringList{"A", "B"} << QVariant(false) << open;
    QTest::newRow("two pins, locked") << QStringList{"A", "B"} << QVariant(true) << locked;
    QTest::newRow("one pin") << QStringList{"A"} << QVariant() << QStringList(open.mid(0, 1));
    // Without exactly two pins there are no directions, and the lock's row still reads false
    // although true is stored.
    QTest::newRow("three pins") << QStringList{"A", "B", "C"} << QVariant(true) << QStringList(open.mid(0, 1));
}

void tst_SimpleGWPlugin::properties()
{
    QFETCH(QStringList, pins);
    QFETCH(QVariant, fixed);
    BlockItem block;
    for (const QString &pin : pins)
        block.addPin(Qt::AlignLeft, 1, pin);
    PropertyStorage current;
    if (fixed.isValid()) {
        current.addProperty(QStringLiteral("fixed properties"), fixed);
        // Only the first of the name decides.
        current.appendProperty({QStringLiteral("fixed properties"), !fixed.toBool()});
    }
    SimpleGWPlugin plugin;
    QStringList rows;
    for (const PropertyStorage::Property &p : plugin.addProperties(&block, current)) {
        // An enum is held as a custom type, so its selected name is read explicitly instead of
        // through toString.
        const QString value = p.value.userType() == qMetaTypeId<KEL::Enum>()
                                  ? p.value.value<KEL::Enum>().selectedName()
                                  : p.value.toString();
        // The first arg call fills %1 to %3 together; the second puts the flags into %4.
        rows.append(QStringLiteral("%1|%2|%3|%4").arg(p.name, value, p.comment).arg(p.flags));
    }
    QTEST(rows, "rows");
}

QTEST_MAIN(tst_SimpleGWPlugin)
#include "tst_simplegwplugin.moc"
