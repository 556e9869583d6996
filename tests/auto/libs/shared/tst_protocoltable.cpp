// docs/protocol.md against the packet catalogue: every enum of the
// catalogue, and the roles and discovery kinds it takes over, has its table
// in the document, each value under its own name; the tables name nothing
// the catalogue does not; and no packet id stands in two groups.

#include <common/testfiles.h>
#include <shared/tqprotocol.h>

#include <QMap>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The enums the document must describe, by their qualified names: those of
// the catalogue itself and the two it takes over by alias.
QMap<QString, QMetaEnum> catalogueEnums()
{
    QMap<QString, QMetaEnum> out;
    const QMetaObject &catalogue = TQProtocol::staticMetaObject;
    for (int i = catalogue.enumeratorOffset(); i < catalogue.enumeratorCount(); ++i) {
        const QMetaEnum e = catalogue.enumerator(i);
        out.insert(QString::fromLatin1(e.scope()) + QStringLiteral("::") + QLatin1String(e.name()), e);
    }
    out.insert(QStringLiteral("TQServer::ClientRole"), QMetaEnum::fromType<TQProtocol::ClientRole>());
    out.insert(QStringLiteral("TQNetworkTypes::MulticastType"),
               QMetaEnum::fromType<TQProtocol::MulticastType>());
    return out;
}

QMap<int, QString> valuesOf(const QMetaEnum &e)
{
    QMap<int, QString> out;
    for (int i = 0; i < e.keyCount(); ++i)
        out.insert(e.value(i), QLatin1String(e.key(i)));
    return out;
}

// One table of the document: the enum its section heading names ("## Data
// channel (`TQProtocol::DataPacket`)") and its rows, first cell the number,
// second the name in back-ticks.
struct Table
{
    QString enumName;
    QMap<int, QString> rows;
    QStringList faults;  // rows that do not read, numbers given twice
};

QList<Table> readTables(const QString &text)
{
    static const QRegularExpression heading(QStringLiteral("^## .*\\(`(\\w+::\\w+)`\\)\\s*$"));
    static const QRegularExpression row(QStringLiteral("^\\|\\s*(-?\\d+)\\s*\\|\\s*`(\\w+)`\\s*\\|"));
    QList<Table> tables;
    Table *current = nullptr;
    bool inTable = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch h = heading.match(line);
        if (h.hasMatch()) {
            tables.append(Table{h.captured(1), {}, {}});
            current = &tables.last();
            inTable = false;
            continue;
        }
        if (line.startsWith(QLatin1String("## ")))
            current = nullptr;  // a section that holds no catalogue table
        if (!current)
            continue;
        if (!line.startsWith(QLatin1Char('|'))) {
            if (inTable)
                current = nullptr;  // only the first table of a section counts
            continue;
        }
        const bool headerOrRule = !inTable || line.startsWith(QLatin1String("|---"));
        inTable = true;
        if (headerOrRule)
            continue;
        const QRegularExpressionMatch r = row.match(line);
        if (!r.hasMatch()) {
            current->faults << QStringLiteral("unreadable row: ") + line;
            continue;
        }
        const int id = r.captured(1).toInt();
        if (current->rows.contains(id))
            current->faults << QStringLiteral("%1 given twice").arg(id);
        current->rows.insert(id, r.captured(2));
    }
    return tables;
}

}  // namespace

class tst_ProtocolTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tableMatchesCatalogue_data();
    void tableMatchesCatalogue();
    void noTableBeyondCatalogue();
    void packetIdsShareOneNumberSpace();

private:
    QList<Table> m_tables;
};

void tst_ProtocolTable::initTestCase()
{
    const QByteArray text = TestFiles::readFile(QStringLiteral(TQL_PROTOCOL_DOC));
    QVERIFY2(!text.isEmpty(), TQL_PROTOCOL_DOC);
    m_tables = readTables(QString::fromUtf8(text));
}

void tst_ProtocolTable::tableMatchesCatalogue_data()
{
    QTest::addColumn<QString>("enumName");
    const QMap<QString, QMetaEnum> enums = catalogueEnums();
    for (auto it = enums.cbegin(); it != enums.cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void tst_ProtocolTable::tableMatchesCatalogue()
{
    QFETCH(QString, enumName);
    const QMetaEnum e = catalogueEnums().value(enumName);
    QVERIFY(e.isValid());
    const Table *table = nullptr;
    for (const Table &t : qAsConst(m_tables)) {
        if (t.enumName == enumName) {
            QVERIFY2(!table, "two sections for one enum");
            table = &t;
        }
    }
    QVERIFY2(table, "no section with a table for it");
    QVERIFY2(table->faults.isEmpty(), qPrintable(table->faults.join(QStringLiteral("; "))));
    const QMap<int, QString> catalogue = valuesOf(e);
    for (auto it = catalogue.cbegin(); it != catalogue.cend(); ++it)
        QVERIFY2(table->rows.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1 %2 is listed as \"%3\"")
                                .arg(it.key())
                                .arg(it.value(), table->rows.value(it.key()))));
    for (auto it = table->rows.cbegin(); it != table->rows.cend(); ++it)
        QVERIFY2(catalogue.contains(it.key()),
                 qPrintable(QStringLiteral("%1 %2 is not in the catalogue").arg(it.key()).arg(it.value())));
}

void tst_ProtocolTable::noTableBeyondCatalogue()
{
    const QMap<QString, QMetaEnum> enums = catalogueEnums();
    for (const Table &t : qAsConst(m_tables))
        QVERIFY2(enums.contains(t.enumName), qPrintable(t.enumName));
}

void tst_ProtocolTable::packetIdsShareOneNumberSpace()
{
    // The groups of the catalogue travel on the same connections: an id
    // given to two of them could not be told apart.
    QMap<int, QString> seen;
    const QMetaObject &catalogue = TQProtocol::staticMetaObject;
    for (int i = catalogue.enumeratorOffset(); i < catalogue.enumeratorCount(); ++i) {
        const QMetaEnum e = catalogue.enumerator(i);
        for (int k = 0; k < e.keyCount(); ++k) {
            const QString name = QLatin1String(e.name()) + QStringLiteral("::") + QLatin1String(e.key(k));
            QVERIFY2(!seen.contains(e.value(k)),
                     qPrintable(QStringLiteral("%1 and %2").arg(seen.value(e.value(k)), name)));
            seen.insert(e.value(k), name);
        }
    }
    QVERIFY(!seen.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ProtocolTable)
#include "tst_protocoltable.moc"
