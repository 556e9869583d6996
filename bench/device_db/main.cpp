// A project's device database loaded by the device database storage,
// beside the two floors under it, in the same run on the same file.
//
//   tql_bench_device_db [--types N] [--runs R] [--quick]
//
// The database: N device types (default 5,000) of 16 pins each, their
// drawing about 2 KB, with properties and pin properties; 10 vendors, 10
// groups, 4 bus types. Per run:
//   raw     a plain QtSql read of "SELECT * FROM block_types", the bytes of
//           each row's data column only;
//   decode  the same read with every row decoded into its record
//           (BlockType_load), no items;
//   load    TQDatabaseStorage::load of the whole database: vendors, groups,
//           bus types, the records, and one prepared block item per type
//           (model loaded, properties merged).
// Then, on a second database of 1,000 such types opened as the project
// database, per run:
//   resave  DatabaseDevices::resaveAll: every type through the device
//           types page's editors and written back, in one transaction;
//   sqlite3 the sqlite3 program running the same number of blob UPDATEs
//           of the same records in one transaction (the floor of the SQL
//           part, process start included).
// Figures: median and p99 of the runs and the ratios of the medians.

#include <common/benchstats.h>
#include <common/devicedbfixture.h>
#include <common/sqliteshell.h>
#include <kel/alignedtextitem.h>
#include <tql_architect/core.h>
#include <tql_architect/database_devices.h>
#include <tql_architect/database_storage.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString Bench = QStringLiteral("device_db");

// A drawing of 16 pins, four per side, each naming its packet plug-in, and
// texts, padded to about 2 KB.
QByteArray drawing(int n)
{
    BlockItem item;
    item.setSize(QSizeF(160, 200));
    const Qt::Alignment sides[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignTop, Qt::AlignBottom};
    for (int p = 0; p < 16; ++p) {
        BlockItemPin *pin = item.addPin(sides[p / 4], 1 + p % 4, QStringLiteral("pin%1").arg(p), false);
        pin->addProperty(QStringLiteral("__plugin__"), QStringLiteral("HexLang"), QString(), 6);
    }
    item.arrangePins();
    for (const char *pattern : {"%block_name", "addr %addr"}) {
        auto *text = new AlignedTextItem(QString::fromLatin1(pattern), Qt::AlignHCenter | Qt::AlignTop);
        text->setData(1003, QString::fromLatin1(pattern));
        text->setPos(80, 20 + 20 * item.decors().size());
        item.addDecor(text);
    }
    QByteArray model = item.saveModel();
    if (model.size() < 2048) {
        auto *note = new AlignedTextItem(QString(1 + (2048 - model.size()) / 2, QLatin1Char('n')));
        note->setData(1003, QStringLiteral("type %1").arg(n));
        item.addDecor(note);
        model = item.saveModel();
    }
    return model;
}

bool writeDatabase(const QString &file, int count, int *modelBytes)
{
    TQDatabaseStorage storage;
    for (int i = 1; i <= 10; ++i) {
        storage.vendors.insert(i, TableRow{i, QStringLiteral("Vendor %1").arg(i), QStringLiteral("maker")});
        storage.groups.insert(i, TableRow{i, QStringLiteral("Group %1").arg(i), QStringLiteral("kind")});
    }
    for (int i = 1; i <= 4; ++i) {
        BusType bus;
        bus.id = i;
        bus.name = QStringLiteral("Bus %1").arg(i);
        bus.properties.addProperty(QStringLiteral("baud"), 9600 * i);
        storage.buses.insert(i, bus);
    }
    const QByteArray model = drawing(0);
    *modelBytes = model.size();
    for (int id = 1; id <= count; ++id) {
        BlockType type;
        type.id = id;
        type.name = QStringLiteral("Device %1").arg(id);
        type.description = QStringLiteral("a device of the benchmark");
        type.vendor_id = 1 + id % 10;
        type.group_id = 1 + id % 7;
        type.packet_plugin = QStringLiteral("HexLang");
        type.properties.addProperty(QStringLiteral("addr"), id % 247, QStringLiteral("bus address"));
        type.properties.addProperty(QStringLiteral("name"), type.name);
        for (int p = 0; p < 16; p += 4)
            type.pins_properties[QStringLiteral("pin%1").arg(p)].addProperty(
                QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS%1").arg(p));
        type.object.properties.insert(QStringLiteral("kind"), QStringLiteral("device"));
        type.model = model;
        storage.blockTypes.insert(id, type);
    }
    DeviceDbFixture::Connection c(file, QStringLiteral("writer"));
    return storage.save(c.db);
}

double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int count = 5000, runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            count = 1000;
            runs = 3;
        } else if (args.at(i) == QLatin1String("--types") && i + 1 < args.size()) {
            count = qMax(1, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            fprintf(stderr, "usage: tql_bench_device_db [--types N] [--runs R] [--quick]\n");
            return 2;
        }
    }
    fprintf(stderr, "[bench] %s\n", qPrintable(benchMachine()));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db_bench_v1.dat"));
    int modelBytes = 0;
    if (!dir.isValid() || !writeDatabase(file, count, &modelBytes)) {
        fprintf(stderr, "[bench] the database could not be written\n");
        return 1;
    }
    fprintf(stderr, "[bench] %d device types, models of %d bytes, file of %lld bytes\n", count, modelBytes,
            QFileInfo(file).size());

    DeviceDbFixture::Connection c(file, QStringLiteral("bench"));
    QVector<double> raw, decode, load;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        {
            QSqlQuery query(c.db);
            query.setForwardOnly(true);
            query.exec(QStringLiteral("SELECT * FROM block_types"));
            qint64 bytes = 0;
            int rows = 0;
            while (query.next()) {
                bytes += query.value(QStringLiteral("data")).toByteArray().size();
                ++rows;
            }
            if (rows != count || bytes == 0) {
                fprintf(stderr, "[bench] raw read gave %d rows\n", rows);
                return 1;
            }
        }
        raw.append(ms(clock));

        clock.restart();
        {
            QSqlQuery query(c.db);
            query.setForwardOnly(true);
            query.exec(QStringLiteral("SELECT * FROM block_types"));
            int pins = 0;
            while (query.next()) {
                BlockType type;
                BlockType_load(type, query.record());
                pins += type.pins_properties.size();
            }
            if (pins != count * 4) {
                fprintf(stderr, "[bench] decode gave %d pin lists\n", pins);
                return 1;
            }
        }
        decode.append(ms(clock));

        TQDatabaseStorage storage;
        clock.restart();
        storage.load(c.db);
        load.append(ms(clock));
        if (storage.srcBlocks.size() != count || storage.srcBlocks.first()->pins().size() != 16) {
            fprintf(stderr, "[bench] the storage holds %d prepared items\n", int(storage.srcBlocks.size()));
            return 1;
        }
    }

    // The device types page re-saving a database beside sqlite3 doing the
    // same UPDATEs.
    const int resaveCount = qMin(count, 1000);
    const QString resaveFile = dir.filePath(QStringLiteral("db_resave_v1.dat"));
    if (!writeDatabase(resaveFile, resaveCount, &modelBytes)) {
        fprintf(stderr, "[bench] the resave database could not be written\n");
        return 1;
    }
    QByteArray script = "BEGIN;\n";
    {
        DeviceDbFixture::Connection r(resaveFile, QStringLiteral("script"));
        QSqlQuery query(r.db);
        query.exec(QStringLiteral("SELECT id,data FROM block_types"));
        while (query.next())
            script += "UPDATE block_types SET data=" + SqliteShell::blob(query.value(1).toByteArray())
                      + " WHERE id=" + QByteArray::number(query.value(0).toInt()) + ";\n";
    }
    script += "COMMIT;\n";
    TQDesignerCore *core = TQDesignerCore::instance();
    core->pluginsLoader.loadPlugins();
    core->setDatabaseFile(resaveFile);
    QVector<double> resave, shell;
    {
        DatabaseDevices page;
        page.reload();
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            if (!page.resaveAll() || page.model.rowCount() != resaveCount) {
                fprintf(stderr, "[bench] resaveAll failed\n");
                return 1;
            }
            resave.append(ms(clock));
            SqliteShell sqlite(resaveFile);
            clock.restart();
            sqlite.run(script);
            shell.append(ms(clock));
            if (!sqlite.error().isEmpty()) {
                fprintf(stderr, "[bench] sqlite3: %s\n", qPrintable(sqlite.error()));
                return 1;
            }
        }
    }
    core->setDatabaseFile(dir.filePath(QStringLiteral("db_none_v1.dat")));

    const BenchStats rawStats = benchStats(raw), decodeStats = benchStats(decode),
                     loadStats = benchStats(load), resaveStats = benchStats(resave),
                     shellStats = benchStats(shell);
    const QString size = QStringLiteral("%1 types").arg(count);
    benchResult(Bench, QStringLiteral("raw QtSql read of block_types, ") + size, rawStats,
                QStringLiteral("ms"), QStringLiteral("bytes only"));
    benchResult(Bench, QStringLiteral("decode the records"), decodeStats, QStringLiteral("ms"),
                QStringLiteral("no items"));
    benchResult(Bench, QStringLiteral("TQDatabaseStorage::load"), loadStats, QStringLiteral("ms"),
                QStringLiteral("records and prepared items"));
    benchValue(Bench, QStringLiteral("load / raw read"), loadStats.median / rawStats.median,
               QStringLiteral("x"));
    benchValue(Bench, QStringLiteral("load / decode"), loadStats.median / decodeStats.median,
               QStringLiteral("x"));
    benchValue(Bench, QStringLiteral("decode / raw read"), decodeStats.median / rawStats.median,
               QStringLiteral("x"));
    const QString resaveSize = QStringLiteral("%1 types").arg(resaveCount);
    benchResult(Bench, QStringLiteral("DatabaseDevices::resaveAll, ") + resaveSize, resaveStats,
                QStringLiteral("ms"), QStringLiteral("every type through the editors, one transaction"));
    benchResult(Bench, QStringLiteral("sqlite3 blob UPDATEs, ") + resaveSize, shellStats,
                QStringLiteral("ms"), QStringLiteral("one transaction, process start included"));
    benchValue(Bench, QStringLiteral("resaveAll / sqlite3"), resaveStats.median / shellStats.median,
               QStringLiteral("x"));
    return 0;
}
