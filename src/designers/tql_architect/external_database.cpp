/*
 * Copies bus types, vendors, groups and device types from one SQL database to another, with the
 * program's own database on one side. Import and export differ only in which side is the source.
 * Showing the dialog lists the source's records and keeps those that ticked devices need ticked
 * and locked. Accepting copies the ticked records in a single transaction on the destination, in
 * an order that lets device types be rewritten with the ids their buses, vendors and groups
 * received. A failed statement rolls the whole copy back, and the dialog then ends as rejected.
 */
#include "external_database.h"

#include "core.h"
#include "database_buses.h"
#include "database_devices.h"
#include "database_storage.h"
#include <kel/blockitem.h>
#include <kel/nbqt.h>
#include <kel/waitcursor.h>

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QMap>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>

namespace {

// The four passes in the order in which their records can refer to the
// ones before: device types name bus types, vendors and groups.
struct Pass
{
    // Also the key to the destination's columns and names; it is quoted by the driver before it
    // enters a statement.
    const char *table;
    const char *columns;  // what is read from the source
    const char *kind;     // the word of the conflict question
};

// Indexed by the enum below, so both must keep the same order. Vendors and groups are read with
// whatever columns the source has; copyTable later drops those the destination lacks.
const Pass Passes[] = {
    {"bus_types", "id,name,data", QT_TRANSLATE_NOOP("ExternalDatabase", "Bus")},
    {"vendors", "*", QT_TRANSLATE_NOOP("ExternalDatabase", "Vendor")},
    {"groups", "*", QT_TRANSLATE_NOOP("ExternalDatabase", "Group")},
    {"block_types", "id,name,data", QT_TRANSLATE_NOOP("ExternalDatabase", "Device")},
};
// Used as index into Passes, the arrays of Transfer, m_written and the tree list in ok().
// PassCount has to stay last, since it gives the array sizes.
enum { BusPass, VendorPass, GroupPass, DevicePass, PassCount };

// Names are matched without regard to case or surrounding blanks: " Cable A" and "cable a" count
// as the same record.
QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}

// Joins ids for an SQL IN list: 3 and 7 give "3,7". Being integers, they need no quoting. An empty
// list gives an empty text, so both callers test for that first.
QString idList(const QList<int> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// Accepts names such as "vendor_id"; "unit price" with its blank and "2nd" with its leading digit
// are refused.
bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

}  // namespace

// The working state of one run of ok(), handed from pass to pass and dropped at the end. Arrays
// are indexed by pass.
struct ExternalDatabase::Transfer
{
    // Source ids ticked when the run began.
    QList<int> ids[PassCount];
    // Name key to id of the destination's records, read before the first pass writes.
    QMap<QString, int> names[PassCount];
    // Source id to destination id. The device slot stays empty, because no later pass refers to
    // devices.
    QMap<int, int> idMaps[PassCount];  // bus types, vendors, groups
    // The destination columns a row may fill, per pass.
    QStringList columns[PassCount];
    // Outlives a single row and a single pass, so that "For table" and "For all" can reuse the
    // last answer.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // Records written into the destination (new or replacing one).
    int written[PassCount] = {};
    int failures = 0;
    QString firstError;

    // Keeps the text of the first error only, while counting the later ones. It returns false so
    // that a caller can record an error and leave in one statement.
    bool fail(const QString &error)
    {
        if (failures++ == 0)
            firstError = error;
        return false;
    }
};

ExternalDatabase::ExternalDatabase(QWidget *parent)
    : QDialog(parent)
    , m_preview(new BlockItem)
    , m_box(new QMessageBox(this))
    , m_forTable(new QCheckBox(tr("For table"), m_box))
    , m_forAll(new QCheckBox(tr("For all"), m_box))
{
    setupUi(this);
    recordSQL->readOnly = true;
    recordSQL->updateWidgets();
    // The serialized record is left out of the field display.
    recordSQL->hiddenFields.insert(QStringLiteral("data"));

    // Without flags the preview block can be neither moved nor selected.
    m_preview->setFlags(QGraphicsItem::GraphicsItemFlags());
    m_preview->hide();
    blockView->addItem(m_preview, true);
    blockView->viewport()->installEventFilter(this);

    // The device tree is absent on purpose: its slot is connected by name in setupUi, and it has
    // to schedule a dependency check as well.
    for (QTreeWidget *tree : {treeBuses, treeVendors, treeGroups})
        connect(tree, &QTreeWidget::itemChanged, this, &ExternalDatabase::treeItemChanged);

    m_box->setWindowTitle(QStringLiteral("TQ Architect"));
    m_box->setIcon(QMessageBox::Question);
    m_box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Places the two check boxes under the message box's own content. rowCount() grows with the
    // first insertion, so the second box gets the next row.
    if (auto *grid = qobject_cast<QGridLayout *>(m_box->layout())) {
        grid->addWidget(m_forTable, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
        grid->addWidget(m_forAll, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
    }
    // "For all" includes the current table, which makes the narrower choice pointless while it is
    // set.
    connect(m_forAll, &QCheckBox::toggled, m_forTable, &QCheckBox::setDisabled);
}

ExternalDatabase::~ExternalDatabase() = default;

// Quotes a table name in the destination driver's manner. Statements on the source use the
// source's driver instead, as the two may be different database systems. Quoting matters because
// "groups" is a reserved word in some SQL dialects.
QString ExternalDatabase::table(const QString &name) const
{
    return m_destination.driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

bool ExternalDatabase::showImport(QSqlDatabase &database)
{
    return show(database, TQDesignerCore::instance()->database);
}

bool ExternalDatabase::showExport(QSqlDatabase &database)
{
    // Done before the dialog runs, since ok() gives up when one of the four tables cannot be read.
    TQDatabaseStorage::initDatabase(database);
    return show(TQDesignerCore::instance()->database, database);
}

// Common to import and export. The handles are copies that share the caller's connections. Error
// text and counts are reset first, so a cancelled showing reports no error and zero records.
bool ExternalDatabase::show(QSqlDatabase source, QSqlDatabase destination)
{
    m_source = source;
    m_destination = destination;
    m_lastError.clear();
    std::fill(std::begin(m_written), std::end(m_written), 0);
    recordSQL->connectionName = source.connectionName();
    setDatabase();
    // Filling the trees sends no signals, so the first locking of needed records must be asked for
    // here.
    checkDependencies();
    const bool accepted = exec() == QDialog::Accepted;
    // No query of the dialog outlives the showing, so the caller can remove
    // the connections.
    m_source = QSqlDatabase();
    m_destination = QSqlDatabase();
    return accepted;
}

// Counts of 1, 0, 2 and 5 read "1 bus type, 0 vendors, 2 groups and 5 device types": only exactly
// 1 takes the singular.
QString ExternalDatabase::writtenSummary() const
{
    const auto counted = [](int n, const QString &one, const QString &many) {
        return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
    };
    return tr("%1, %2, %3 and %4")
        .arg(counted(m_written[BusPass], tr("bus type"), tr("bus types")),
             counted(m_written[VendorPass], tr("vendor"), tr("vendors")),
             counted(m_written[GroupPass], tr("group"), tr("groups")),
             counted(m_written[DevicePass], tr("device type"), tr("device types")));
}

// ---- Lists ---------------------------------------------------------------------------

void ExternalDatabase::setDatabase()
{
    fillINDTree(treeBuses, QStringLiteral("SELECT id,name FROM %1"));
    fillINDTree(treeVendors, QStringLiteral("SELECT id,name,description FROM %1"));
    fillINDTree(treeGroups, QStringLiteral("SELECT id,name,description FROM %1"));
    fillINDTree(treeDevices, QStringLiteral("SELECT id,name FROM %1"));
    // Called by hand because the tree was filled with its signals blocked; without a current
    // device it hides a preview left from an earlier showing.
    on_treeDevices_currentItemChanged(treeDevices->currentItem(), nullptr);
}

// The query has %1 for the table name, which is chosen by the tree. Columns are read by position:
// id, name and, if selected, description.
void ExternalDatabase::fillINDTree(QTreeWidget *tree, const QString &query)
{
    // Setting check states would otherwise send itemChanged for row after row.
    const QSignalBlocker blocker(tree);
    tree->clear();
    tree->setColumnCount(3);
    tree->setHeaderLabels({tr("ID"), tr("Name"), tr("Description")});
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QString name = QStringLiteral("bus_types");
    if (tree == treeVendors)
        name = QStringLiteral("vendors");
    else if (tree == treeGroups)
        name = QStringLiteral("groups");
    else if (tree == treeDevices)
        name = QStringLiteral("block_types");
    QSqlQuery q(m_source);
    if (!q.exec(query.arg(m_source.driver()->escapeIdentifier(name, QSqlDriver::TableName))))
        return;  // a source without the table lists nothing
    const bool described = q.record().count() > 2;
    while (q.next()) {
        auto *item = new QTreeWidgetItem(tree);
        item->setText(0, q.value(0).toString());
        item->setText(1, q.value(1).toString());
        if (described)
            item->setText(2, q.value(2).toString());
        // The id is kept twice, as text in column 0 and as a number here; checkDependencies reads
        // the first and checkedIds the second.
        item->setData(0, Qt::UserRole, q.value(0).toInt());
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(0, Qt::Checked);
    }
}

// Sets the rows with signals blocked and checks dependencies once at the end. That call also
// settles the locks: after "none" no device is ticked, so locked rows become free; after "all" the
// needed ones are locked.
void ExternalDatabase::checkAll(bool checked)
{
    for (QTreeWidget *tree : {treeBuses, treeVendors, treeGroups, treeDevices}) {
        const QSignalBlocker blocker(tree);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
    checkDependencies();
}

void ExternalDatabase::on_buttonAll_clicked()
{
    checkAll(true);
}

void ExternalDatabase::on_buttonNone_clicked()
{
    checkAll(false);
}

// Carries the tick of a changed row to the rest of the selection: with three rows selected,
// ticking one ticks all three. A row outside the selection changes alone.
void ExternalDatabase::propagateCheck(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (!tree || !item)
        return;
    const Qt::CheckState state = item->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    if (!selected.contains(item))
        return;
    // Without the blocker the changes below would come back here as new itemChanged signals.
    const QSignalBlocker blocker(tree);
    // Disabled rows are skipped, because a ticked device needs them and their tick must stay.
    for (QTreeWidgetItem *other : selected)
        if (other != item && (other->flags() & Qt::ItemIsEnabled))
            other->setCheckState(0, state);
}

// sender() identifies the tree, so this works only as a slot reached through a signal; called
// directly it does nothing.
void ExternalDatabase::treeItemChanged(QTreeWidgetItem *item, int)
{
    propagateCheck(qobject_cast<QTreeWidget *>(sender()), item);
}

// Since the propagation is silent, changing a whole selection queues one check, not one per row.
// The check is invoked by name and must therefore remain a slot or Q_INVOKABLE.
void ExternalDatabase::on_treeDevices_itemChanged(QTreeWidgetItem *item, int)
{
    // Queued: it sees the states the propagation below gives.
    QMetaObject::invokeMethod(this, "checkDependencies", Qt::QueuedConnection);
    propagateCheck(treeDevices, item);
}

// Finds what the ticked devices refer to in the source: the bus types of their pins, their vendor
// and their group. Those rows are ticked and disabled so the user cannot leave them out; the
// others can be changed freely.
void ExternalDatabase::checkDependencies()
{
    QList<int> ids;
    for (int i = 0; i < treeDevices->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = treeDevices->topLevelItem(i);
        if (item->checkState(0) != Qt::Unchecked)
            ids << item->text(0).toInt();
    }
    QSet<int> buses, vendors, groups;
    // With no device ticked the sets stay empty and the loop below unlocks all rows.
    if (!ids.isEmpty()) {
        QSqlQuery q(m_source);
        // When the query fails, ticks and locks stay as they were.
        if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE id IN (%2)")
                        .arg(m_source.driver()->escapeIdentifier(QStringLiteral("block_types"),
                                                                 QSqlDriver::TableName),
                             idList(ids))))
            return;
        BlockItem scratch;
        while (q.next()) {
            BlockType type;
            BlockType_load(type, q.record());
            scratch.loadModel(type.model);
            for (const BlockItemPin *pin : scratch.pins())
                buses.insert(pin->busType());
            vendors.insert(type.vendor_id);
            groups.insert(type.group_id);
        }
    }
    const QPair<QTreeWidget *, const QSet<int> *> lists[] = {
        {treeBuses, &buses}, {treeVendors, &vendors}, {treeGroups, &groups}};
    for (const auto &list : lists) {
        // Changing flags or check state sends itemChanged, which would start the propagation.
        const QSignalBlocker blocker(list.first);
        for (int i = 0; i < list.first->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = list.first->topLevelItem(i);
            const Qt::ItemFlags flags = item->flags();
            if (list.second->contains(item->text(0).toInt())) {
                item->setFlags(flags & ~Qt::ItemIsEnabled);
                item->setCheckState(0, Qt::Checked);
            } else {
                // Only the lock goes; the tick stays. If vendor 4 was locked by a device that is
                // now unticked, it can be changed again but is still copied unless the user
                // unticks it.
                item->setFlags(flags | Qt::ItemIsEnabled);
            }
        }
    }
}

// ---- Details ---------------------------------------------------------------------

void ExternalDatabase::on_treeDevices_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    // After show() has returned, m_source is an empty handle and not open, so a late signal ends
    // here without a query.
    if (!current || !m_source.isOpen()) {
        m_preview->hide();
        return;
    }
    QSqlQuery q(m_source);
    if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE id=%2")
                    .arg(m_source.driver()->escapeIdentifier(QStringLiteral("block_types"),
                                                             QSqlDriver::TableName))
                    .arg(current->data(0, Qt::UserRole).toInt()))
        || !q.next()) {
        m_preview->hide();
        return;
    }
    m_preview->show();
    const QSqlRecord record = q.record();
    recordSQL->updateRelations();
    recordSQL->setRecord(record, false);
    BlockType type;
    BlockType_load(type, record);
    m_preview->loadModel(type.model);
}

bool ExternalDatabase::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the preview centred when the view changes size. The event is only observed and goes on
    // to the base class.
    if (watched == blockView->viewport() && event->type() == QEvent::Resize)
        blockView->centerOn(m_preview);
    return QDialog::eventFilter(watched, event);
}

// ---- Transfer --------------------------------------------------------------------

QList<int> ExternalDatabase::checkedIds(QTreeWidget *tree)
{
    // Enabled state is not tested, so records locked by a device are copied along with it.
    QList<int> ids;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            ids << item->data(0, Qt::UserRole).toInt();
    }
    return ids;
}

// Deletes one destination record by id. The table name arrives unquoted, and a failure is noted in
// the transfer, which makes ok() roll back.
bool ExternalDatabase::removeRecord(Transfer &transfer, int id, const QString &name)
{
    QSqlQuery q(m_destination);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE id=:id").arg(table(name)));
    q.bindValue(QStringLiteral(":id"), id);
    if (q.exec())
        return true;
    qWarning().noquote() << "[ExternalDatabase::removeRecord] Error:" << q.lastError().text()
                         << q.lastQuery();
    return transfer.fail(q.lastError().text());
}

// Builds the statement from the record's own fields: id, name and data give three quoted columns
// and three "?" marks. Values are bound by position, so columns and values have to be collected in
// the same order.
bool ExternalDatabase::insertRecord(Transfer &transfer, const QSqlRecord &record, const QString &name)
{
    QStringList columns, marks;
    QVariantList values;
    for (int i = 0; i < record.count(); ++i) {
        columns << m_destination.driver()->escapeIdentifier(record.fieldName(i), QSqlDriver::FieldName);
        marks << QStringLiteral("?");
        values << record.value(i);
    }
    QSqlQuery q(m_destination);
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table(name), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant &value : qAsConst(values))
        q.addBindValue(value);
    if (q.exec())
        return true;
    qWarning().noquote() << "[ExternalDatabase::insertRecord] Error:" << q.lastError().text()
                         << q.lastQuery();
    return transfer.fail(q.lastError().text());
}

// Runs one pass: reads the ticked source rows, settles an id for each, rewrites the serialized
// data of buses and devices, and inserts the result. False means an error was recorded and the
// remaining rows were not tried.
bool ExternalDatabase::copyTable(Transfer &t, int pass)
{
    const QString name = QString::fromLatin1(Passes[pass].table);
    // "For table" lasts for one pass; "For all" is cleared only in ok().
    m_forTable->setChecked(false);
    if (t.ids[pass].isEmpty())
        return true;

    QSqlQuery q(m_destination);
    int maxId = 0;
    if (!q.exec(QStringLiteral("SELECT max(id) FROM %1").arg(table(name))))
        return t.fail(q.lastError().text());
    // max(id) of an empty table is NULL and reads as 0, so the first new record gets id 1. With a
    // maximum of 12 new records get 13, 14 and so on.
    if (q.next())
        maxId = q.value(0).toInt();

    QSqlQuery source(m_source);
    source.setForwardOnly(true);
    if (!source.exec(QStringLiteral("SELECT %1 FROM %2 WHERE id IN (%3)")
                         .arg(QString::fromLatin1(Passes[pass].columns),
                              m_source.driver()->escapeIdentifier(name, QSqlDriver::TableName),
                              idList(t.ids[pass]))))
        return t.fail(source.lastError().text());

    // Read first: a MySQL connection serves one result at a time.
    QList<QSqlRecord> rows;
    while (source.next())
        rows << source.record();

    // A copy of the row, as its id and data are changed below.
    for (QSqlRecord row : qAsConst(rows)) {
        const QString rowName = row.value(QStringLiteral("name")).toString();
        const int sourceId = row.value(QStringLiteral("id")).toInt();
        int targetId;
        const auto existing = t.names[pass].constFind(nameKey(rowName));
        if (existing != t.names[pass].constEnd()) {
            // Both boxes are clear when the first conflict comes up, so an answer has been given
            // before it can be reused.
            if (!m_forAll->isChecked() && !m_forTable->isChecked()) {
                m_box->setText(tr("%1 \"%2\" already exists in database. Select action.")
                                   .arg(tr(Passes[pass].kind), rowName));
                // ok() runs under a wait cursor, and the question needs a normal one. The
                // destination's transaction stays open while the user decides.
                QApplication::setOverrideCursor(Qt::ArrowCursor);
                t.answer = QMessageBox::StandardButton(m_box->exec());
                QApplication::restoreOverrideCursor();
            }
            targetId = existing.value();
            // Recorded before the answer is looked at, since devices must find the record either
            // way. If source vendor 4 matches destination vendor 9, the map gets 4 to 9 whether
            // the record is replaced or kept.
            if (pass != DevicePass)
                t.idMaps[pass].insert(sourceId, targetId);
            if (t.answer != QMessageBox::Yes)
                continue;
            // A replaced record is deleted and inserted again under the same id, so references to
            // it from other destination records still fit.
            if (!removeRecord(t, targetId, name))
                return false;
        } else {
            targetId = ++maxId;
            if (pass != DevicePass)
                t.idMaps[pass].insert(sourceId, targetId);
        }
        // Set before the data is decoded below, so the load functions see the destination id.
        row.setValue(QStringLiteral("id"), targetId);

        if (pass == BusPass) {
            BusType bus;
            BusType_load(bus, row);
            row.setValue(QStringLiteral("data"), nbqSerialize(bus));
        } else if (pass == DevicePass) {
            BlockType type;
            BlockType_load(type, row);
            // Translates source ids into destination ids, which works because those passes ran
            // earlier. An id without an entry in the map stays unchanged.
            type.vendor_id = t.idMaps[VendorPass].value(type.vendor_id, type.vendor_id);
            type.group_id = t.idMaps[GroupPass].value(type.group_id, type.group_id);
            BlockItem scratch;
            // The bus types sit inside the model, so it is loaded, changed pin by pin and saved
            // again: a pin of source bus 2 becomes bus 5 if the map says so. A model that does not
            // load is passed on as it was.
            if (scratch.loadModel(type.model)) {
                for (BlockItemPin *pin : scratch.pins())
                    pin->setBusType(t.idMaps[BusPass].value(pin->busType(), pin->busType()));
                type.model = scratch.saveModel();
            }
            row.setValue(QStringLiteral("data"), nbqSerialize(type));
        }

        // Only columns the destination table has, each a plain identifier:
        // a foreign column name never becomes part of a statement.
        QSqlRecord copied;
        // Column names are compared without case. A source column unknown to the destination is
        // dropped, not treated as an error.
        for (int i = 0; i < row.count(); ++i)
            if (t.columns[pass].contains(row.fieldName(i), Qt::CaseInsensitive))
                copied.append(row.field(i));
        if (!insertRecord(t, copied, name))
            return false;
        // Reached only after a successful insert, so records kept by "Use existing" are not
        // counted.
        ++t.written[pass];
    }
    return true;
}

// Performs the copy for the dialog's OK: takes the ticks, opens the transaction, reads the
// destination's columns and names, runs the four passes, then commits or rolls back. The wait
// cursor ends with the inner block, before an error is shown.
void ExternalDatabase::ok()
{
    Transfer t;
    {
        WaitCursor cursor;
        QTreeWidget *trees[PassCount] = {treeBuses, treeVendors, treeGroups, treeDevices};
        for (int pass = 0; pass < PassCount; ++pass)
            t.ids[pass] = checkedIds(trees[pass]);

        // A transaction that cannot start counts as a failure; both loops below are then skipped
        // and nothing is written.
        if (!m_destination.transaction())
            t.fail(m_destination.lastError().text());
        // Reads all four tables before a pass writes, so conflicts are judged against the
        // destination as it was before the copy.
        for (int pass = 0; pass < PassCount && !t.failures; ++pass) {
            const QString name = QString::fromLatin1(Passes[pass].table);
            const QSqlRecord columns = m_destination.record(name);
            for (int i = 0; i < columns.count(); ++i)
                if (isPlainIdentifier(columns.fieldName(i)))
                    t.columns[pass] << columns.fieldName(i);
            QSqlQuery q(m_destination);
            if (!q.exec(QStringLiteral("SELECT id,name FROM %1").arg(table(name)))) {
                t.fail(q.lastError().text());
                break;
            }
            while (q.next())
                t.names[pass].insert(nameKey(q.value(1).toString()), q.value(0).toInt());
        }

        m_box->button(QMessageBox::Yes)->setText(tr("Replace"));
        m_box->button(QMessageBox::No)->setText(tr("Use existing"));
        m_forAll->setChecked(false);
        t.answer = QMessageBox::NoButton;

        // The loop condition watches the failure count, so the result of copyTable is not needed.
        for (int pass = 0; pass < PassCount && !t.failures; ++pass)
            copyTable(t, pass);

        if (!t.failures && !m_destination.commit())
            t.fail(m_destination.lastError().text());
        if (t.failures)
            m_destination.rollback();
    }
    // After a rollback nothing of the copy remains, so the counts become zero even for passes that
    // had finished.
    for (int pass = 0; pass < PassCount; ++pass)
        m_written[pass] = t.failures ? 0 : t.written[pass];
    if (t.failures) {
        // Lets the caller tell a failed copy from a cancelled dialog, as show() returns false for
        // both.
        m_lastError = t.firstError;
        qWarning().noquote() << "[ExternalDatabase::ok] Error: nothing copied," << t.failures
                             << "statement(s) failed:" << t.firstError;
        QMessageBox::critical(
            this, QStringLiteral("TQ Architect"),
            tr("Nothing was copied: the database refused a statement.\n%1").arg(t.firstError));
        reject();
        return;
    }
    accept();
}
