/*
 * Stores the bus types of the project database and runs the page that edits them. A type is kept
 * as a row of bus_types whose data column holds a chunk record, written by operator<< and read
 * back by readRecord. On the page, a change of the current row leads to treeClicked, which offers
 * to save the type being left, loads the new one into the widgets and notes the UPDATE that the
 * untouched widgets would give. Later edits are found by building that statement again and
 * comparing. Commit, add and remove write to Qt's default connection and then call reload, which
 * fills the list anew and brings the editor back through treeClicked.
 */
#include "database_buses.h"

#include "core.h"
#include "database_storage.h"
#include <kel/blockbusitem.h>
#include <kel/nbqt.h>
#include <neb/nbiodevice.h>

#include <QDebug>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

// Each field goes into its own numbered chunk, gathered in chunks and written to s at the end. The
// numbers are the stored format: they must match the cases of readRecord, and a new field needs a
// new number, or existing databases would be read into the wrong fields.
NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const BusType &type)
{
    NBChunkStream chunks;
    DatabaseRecord::put(chunks, 1, qint32(type.id));
    DatabaseRecord::put(chunks, 2, type.name);
    DatabaseRecord::put(chunks, 3, type.description);
    DatabaseRecord::put(chunks, 4, type.plugin);
    DatabaseRecord::put(chunks, 5, type.properties);
    DatabaseRecord::put(chunks, 6, type.io_classes);
    DatabaseRecord::put(chunks, 7, type.width);
    DatabaseRecord::put(chunks, 8, qint32(type.max_endpoints));
    DatabaseRecord::put(chunks, 9, qint32(type.reserved_int));
    DatabaseRecord::put(chunks, 10, type.reserved_flag);
    DatabaseRecord::put(chunks, 11, type.color);
    DatabaseRecord::put(chunks, 12, type.image_bus);
    DatabaseRecord::put(chunks, 13, type.image_endpoint);
    DatabaseRecord::put(chunks, 14, type.image_bus_scale);
    DatabaseRecord::put(chunks, 15, type.image_endpoint_scale);
    DatabaseRecord::close(s, chunks);
    return s;
}

// Fills type chunk by chunk, in whatever order the chunks come. A field without a chunk keeps the
// value it had, so callers should pass a fresh type. False means damage, but the fields read up to
// then stay in type.
bool readRecord(NBBinaryStream<> &s, BusType &type)
{
    NBChunkStream chunks;
    // A record that does not open is only marked here; the loop still takes whatever chunks can be
    // read.
    bool damaged = !DatabaseRecord::open(s, chunks);
    using DatabaseRecord::get;
    while (chunks.read()) {
        switch (chunks.id()) {
        case 1:
            get(chunks, type.id, damaged);
            break;
        case 2:
            get(chunks, type.name, damaged);
            break;
        case 3:
            get(chunks, type.description, damaged);
            break;
        case 4:
            get(chunks, type.plugin, damaged);
            break;
        case 5:
            get(chunks, type.properties, damaged);
            break;
        case 6:
            get(chunks, type.io_classes, damaged);
            break;
        case 7:
            get(chunks, type.width, damaged);
            break;
        case 8:
            get(chunks, type.max_endpoints, damaged);
            break;
        case 9:
            get(chunks, type.reserved_int, damaged);
            break;
        case 10:
            get(chunks, type.reserved_flag, damaged);
            break;
        case 11:
            get(chunks, type.color, damaged);
            break;
        case 12:
            get(chunks, type.image_bus, damaged);
            break;
        case 13:
            get(chunks, type.image_endpoint, damaged);
            break;
        case 14:
            get(chunks, type.image_bus_scale, damaged);
            break;
        case 15:
            get(chunks, type.image_endpoint_scale, damaged);
            break;
        default:
            break;  // written by a newer program
        }
    }
    return !damaged && !chunks.hasError();
}

// The stream form has no way to return the result of readRecord, so damage goes unreported here.
// BusType_load calls readRecord itself for that reason.
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, BusType &type)
{
    readRecord(s, type);
    return s;
}

// Builds a type from a row that has the columns id, name and data. An empty data column gives a
// default type with just its id and name set.
void BusType_load(BusType &type, const QSqlRecord &record)
{
    const QByteArray bytes = record.value(QStringLiteral("data")).toByteArray();
    BusType read;
    const int id = record.value(QStringLiteral("id")).toInt();
    if (!bytes.isEmpty()) {
        NBBinaryStream<> s(bytes);
        if (!readRecord(s, read))
            qWarning().noquote() << "[BusType_load] Warning: the record of bus type" << id
                                 << "is damaged; read as far as it went";
    }
    // The record was read into a fresh object, so nothing of the caller's earlier type survives in
    // fields the record lacks. The id and name columns then overrule the copies inside the record.
    type = read;
    type.id = id;
    type.name = record.value(QStringLiteral("name")).toString();
}

// Replaces the whole row by deleting and inserting it, so it serves both for an id that exists and
// for a new one. False for a closed database or a failed statement, the latter logged.
bool BusType_save(const BusType &type, const QSqlDatabase &database)
{
    if (!database.isOpen())
        return false;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("DELETE FROM bus_types WHERE id=:i"));
    query.bindValue(QStringLiteral(":i"), type.id);
    bool ok = query.exec();
    if (ok) {
        query.prepare(QStringLiteral("INSERT INTO bus_types (id,name,data) VALUES (:i,:n,:d)"));
        query.bindValue(QStringLiteral(":i"), type.id);
        query.bindValue(QStringLiteral(":n"), type.name);
        query.bindValue(QStringLiteral(":d"), nbqSerialize(type));
        ok = query.exec();
    }
    if (!ok)
        qWarning().noquote() << "[BusType_save] Error: bus type" << type.id
                             << "not saved:" << query.lastError().text();
    return ok;
}

// ---- The bus types page ------------------------------------------------------

DatabaseBuses::DatabaseBuses(QWidget *parent)
    : QWidget(parent)
    , model(new QSqlQueryModel(this))
    , popupMenu(new QMenu(this))
    , sampleBus(new BlockBusItem)
{
    setupUi(this);
    askSave = true;
    // The entry of "no plug-in", there before the plug-ins are listed.
    comboPlugin->addItem(QString());
    // Qt shows this text in place of the number while the box stands at its minimum.
    spinEndpoints->setSpecialValueText(tr("Unlimited"));
    spinEndpoints->setValue(1);
    for (const QString &name : NBIODevice::availableClasses()) {
        auto *item = new QListWidgetItem(name, listClasses);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A list item shows its check box only once it has a check state, so the state is set even
        // though it is unchecked.
        item->setCheckState(Qt::Unchecked);
    }
    // A negative id stands for no bus type: commit and updateQuery then do nothing, and
    // treeClicked asks no question about saving.
    currentId = shownId = -1;
    popupMenu->addAction(actionAddBus);
    popupMenu->addAction(actionRemoveBus);
    // Adding is the first thing a new database needs: not only in the menu.
    buttonAddBus->setDefaultAction(actionAddBus);
    // The model must be set before the connections below, because setModel gives the view a new
    // selection model and connections to the former one would never fire.
    tree->setModel(model);
    connect(TQDesignerCore::instance(), &TQDesignerCore::changedPlugins, this, &DatabaseBuses::reloadPlugins);
    connect(tree, &QWidget::customContextMenuRequested, this, &DatabaseBuses::popupMenuBus);
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DatabaseBuses::treeSelectionChanged);
    connect(tree->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DatabaseBuses::treeClicked);
}

DatabaseBuses::~DatabaseBuses()
{
    // Made without a parent, unlike the model and the menu, so it has to be deleted by hand.
    delete sampleBus;
}

void DatabaseBuses::showError(const QString &what, const QString &error)
{
    qWarning().noquote() << "[DatabaseBuses] Error:" << what << error;
    QMessageBox::critical(this, QStringLiteral("TQ Architect"), tr("%1\n%2").arg(what, error));
}

// Runs the statement on the default connection, binding its values in order to the question marks
// of its text. A failure is shown under the heading what and returned as false, so callers need
// not report it again.
bool DatabaseBuses::execute(const Statement &statement, const QString &what)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(statement.text);
    for (const QVariant &value : statement.values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    showError(what, query.lastError().text());
    return false;
}

bool DatabaseBuses::execute(const QString &text, const QString &what)
{
    return execute(Statement{text, {}}, what);
}

// Lists the loaded bus plug-ins afresh behind the empty entry and selects the earlier name again
// if it is still among them.
void DatabaseBuses::reloadPlugins()
{
    const QString remembered = comboPlugin->currentText();
    comboPlugin->clear();
    comboPlugin->addItem(QString());
    for (const TQPluginsLoader::PluginInfo &info :
         TQDesignerCore::instance()->pluginsLoader.loadedPlugins()) {
        if (!info.plugin || info.type != TQPluginBase::Bus)
            continue;
        comboPlugin->addItem(info.plugin->name());
        if (info.plugin->name() == remembered)
            comboPlugin->setCurrentIndex(comboPlugin->count() - 1);
    }
    properties->reloadPlugins();
}

// Runs the query again and puts back the scroll position and the current row. The row is
// remembered by number, since the new query invalidates the old index; after a removal the
// selection therefore lands on whatever row now has that number.
void DatabaseBuses::reload()
{
    const int scroll = tree->verticalScrollBar()->value();
    const int row = tree->currentIndex().isValid() ? tree->currentIndex().row() : -1;
    {
        const QSignalBlocker blocker(tree->selectionModel());
        model->setQuery(QStringLiteral("SELECT id,name FROM bus_types"), QSqlDatabase::database());
        // The model fetches long results in portions. Without this loop rowCount would cover just
        // the first one, and filterList, rowOf and the search for a newly added row would miss the
        // rest.
        while (model->canFetchMore())
            model->fetchMore();
    }
    filterList();
    tree->verticalScrollBar()->setValue(scroll);
    // The editor stays disabled and without an id until setCurrentIndex below leads to
    // treeClicked, which loads the row. With no row to go back to, it stays that way.
    widgetBus->setEnabled(false);
    currentId = -1;
    if (row >= 0)
        tree->setCurrentIndex(model->index(row, 0));
}

// Hides the rows where neither the id nor the name contains the filter text: "1" keeps the ids 1,
// 10 and 21 as well as a name such as "bus1". The view forgets hidden rows when the model is
// reset, so reload calls this each time.
void DatabaseBuses::filterList()
{
    const QString filter = lineFilter->text();
    for (int row = 0; row < model->rowCount(); ++row) {
        const bool shown = filter.isEmpty()
                           || model->index(row, 0).data().toString().contains(filter, Qt::CaseInsensitive)
                           || model->index(row, 1).data().toString().contains(filter, Qt::CaseInsensitive);
        tree->setRowHidden(row, QModelIndex(), !shown);
    }
}

void DatabaseBuses::treeSelectionChanged()
{
    widgetBus->setEnabled(tree->selectionModel()->hasSelection());
}

// Searches hidden rows too; -1 when the list has no such id.
int DatabaseBuses::rowOf(int id) const
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->record(row).value(QStringLiteral("id")).toInt() == id)
            return row;
    return -1;
}

void DatabaseBuses::setPluginByName(const QString &name)
{
    // An empty name finds the empty entry that heads the list, so a type without a plug-in does
    // not get the warning entry below.
    const int index = comboPlugin->findText(name);
    if (index >= 0) {
        comboPlugin->setCurrentIndex(index);
        return;
    }
    // A plug-in that is not loaded keeps its name, so saving keeps it.
    comboPlugin->addItem(QIcon(QStringLiteral(":/icons/dialog-warning.png")), name);
    comboPlugin->setCurrentIndex(comboPlugin->count() - 1);
}

// Moves the editor from the type shownId to the type of index. It also runs for the type already
// shown, from the reset button and the context menu, and then loads it again from the database.
void DatabaseBuses::treeClicked(const QModelIndex &index)
{
    TQDesignerCore *core = TQDesignerCore::instance();
    if (properties->defaultProperties != core->defaultBusProperties)
        properties->defaultProperties = core->defaultBusProperties;
    currentId = index.isValid() ? model->record(index.row()).value(QStringLiteral("id")).toInt() : 0;

    // Asked only when leaving a real type for another one. Resetting keeps the same id, so it
    // drops the edits without a question.
    if (currentId != shownId && shownId > 0 && askSave) {
        // The widgets still hold the type being left, and shownId must not change before this
        // call: editedType compares with it to decide whether stored values apply.
        const Statement edited = updateQuery(shownId);
        if (!savedQuery.isEmpty() && edited != savedQuery) {
            const auto answer = QMessageBox::question(
                this, QStringLiteral("TQ Architect Database"), tr("Save changes?"),
                QMessageBox::Yes | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Yes);
            // A save the database refuses keeps the edits, as Cancel does.
            if (answer == QMessageBox::Cancel
                || (answer == QMessageBox::Yes && !execute(edited, tr("The bus type was not saved.")))) {
                // Signals are blocked while the current row is put back, otherwise the move would
                // call treeClicked again from within itself.
                const QSignalBlocker blocker(tree->selectionModel());
                const int row = rowOf(shownId);
                if (row >= 0)
                    tree->setCurrentIndex(model->index(row, 0));
                currentId = shownId;
                return;
            }
        }
    }
    // Set before the widgets are filled, because editedType, called at the end for the new
    // baseline, checks its id against shownId.
    shownId = currentId;

    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("SELECT * FROM bus_types WHERE id=%1").arg(currentId)) || !query.next()) {
        widgetBus->setEnabled(false);
        return;
    }
    widgetBus->setEnabled(true);
    lineName->setText(query.value(QStringLiteral("name")).toString());
    BusType_load(loaded, query.record());

    lineDescription->setText(loaded.description);
    spinEndpoints->setValue(loaded.max_endpoints);
    spinWidth->setValue(loaded.width);
    colorButton->setColor(loaded.color);
    labelImageB->setImage(loaded.image_bus, true);
    labelImageE->setImage(loaded.image_endpoint, true);
    evalScaleB->setValue(loaded.image_bus_scale);
    evalScaleE->setValue(loaded.image_endpoint_scale);
    QStringList offered;
    for (int i = 0; i < listClasses->count(); ++i) {
        QListWidgetItem *item = listClasses->item(i);
        offered << item->text();
        item->setCheckState(loaded.io_classes.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
    // Classes the list does not offer have no check box. They are kept aside and appended by
    // editedType, so saving does not lose them.
    unofferedClasses.clear();
    for (const QString &name : qAsConst(loaded.io_classes))
        if (!offered.contains(name))
            unofferedClasses << name;
    // Has to come before the properties are loaded, since they are chosen by the current text of
    // this box.
    setPluginByName(loaded.plugin);

    properties->on_buttonPropClear_clicked();
    // Without its plug-in a bus type keeps the properties the plug-in gave
    // it, values and all, until the plug-in is back.
    if (core->busPlugin(comboPlugin->currentText()))
        properties->addProperties(
            core->projectStorage.loadBusProperties(sampleBus, loaded.properties, comboPlugin->currentText()));
    else
        properties->addProperties(loaded.properties);

    // Clearing the old baseline first makes editedType return what the widgets really show, even
    // when the same type is loaded again. Only with that stored in shownAtLoad can savedQuery be
    // built, which then carries the stored values for untouched widgets.
    shownAtLoad = BusType();
    shownAtLoad = editedType(currentId);
    savedQuery = updateQuery(currentId);
}

// Collects the widgets into a type. For the type on show, values the user has not changed are
// replaced by the stored ones.
BusType DatabaseBuses::editedType(int id) const
{
    BusType type;
    for (int i = 0; i < listClasses->count(); ++i)
        if (listClasses->item(i)->checkState() == Qt::Checked)
            type.io_classes << listClasses->item(i)->text();
    type.io_classes << unofferedClasses;
    type.id = id;
    type.name = lineName->text();
    type.description = lineDescription->text();
    type.plugin = comboPlugin->currentText();
    type.properties = properties->properties();
    type.color = colorButton->color();
    type.width = spinWidth->value();
    type.max_endpoints = spinEndpoints->value();
    type.image_bus_scale = evalScaleB->value();
    type.image_endpoint_scale = evalScaleE->value();
    type.image_bus = labelImageB->image();
    type.image_endpoint = labelImageE->image();
    // For example, if a stored width of 500 met a box that ends at 100, shownAtLoad.width would be
    // 100. While the box still says 100, the saved width is 500; once it says 80, 80 is saved.
    if (id != shownId || shownAtLoad.id != id)
        return type;
    // A widget still showing what it showed after loading gives back the
    // stored value, which it may have rounded, clamped or scaled.
    if (type.width == shownAtLoad.width)
        type.width = loaded.width;
    if (type.max_endpoints == shownAtLoad.max_endpoints)
        type.max_endpoints = loaded.max_endpoints;
    if (type.image_bus_scale == shownAtLoad.image_bus_scale)
        type.image_bus_scale = loaded.image_bus_scale;
    if (type.image_endpoint_scale == shownAtLoad.image_endpoint_scale)
        type.image_endpoint_scale = loaded.image_endpoint_scale;
    if (type.image_bus == shownAtLoad.image_bus)
        type.image_bus = loaded.image_bus;
    if (type.image_endpoint == shownAtLoad.image_endpoint)
        type.image_endpoint = loaded.image_endpoint;
    if (type.color == shownAtLoad.color)
        type.color = loaded.color;
    // No widget shows these two fields, so they are carried over from the loaded record; otherwise
    // each save would reset them.
    type.reserved_int = loaded.reserved_int;
    type.reserved_flag = loaded.reserved_flag;
    return type;
}

// Builds the UPDATE for the widgets' present contents, both to run it and to detect edits by
// comparison with savedQuery. The name is bound as a value, so quotes in it do no harm, and it
// goes into its own column as well as into the record. A negative id gives an empty statement.
DatabaseBuses::Statement DatabaseBuses::updateQuery(int id) const
{
    if (id < 0)
        return Statement();
    const BusType type = editedType(id);
    return Statement{QStringLiteral("UPDATE bus_types SET name=?,data=? WHERE id=%1").arg(id),
                     {type.name, nbqSerialize(type)}};
}

void DatabaseBuses::on_buttonCommit_clicked()
{
    if (currentId < 0)
        return;
    // A refused commit keeps the editor as it is, edits and all.
    if (execute(updateQuery(currentId), tr("The bus type was not saved.")))
        reload();
}

void DatabaseBuses::on_buttonReset_clicked()
{
    treeClicked(tree->currentIndex());
}

// Works in two steps because the record contains the id, which the database assigns on insertion:
// the row is first added with a name alone, then its data is written.
void DatabaseBuses::on_actionAddBus_triggered()
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("INSERT INTO bus_types (name) VALUES ('new bus')"))) {
        showError(tr("The bus type was not added."), query.lastError().text());
        return;
    }
    BusType type;
    type.id = query.lastInsertId().toInt();
    type.name = QStringLiteral("new bus");
    // The new type starts with the default bus properties, which treeClicked last copied from the
    // core.
    for (const PropertyStorage::Property &p : qAsConst(properties->defaultProperties))
        type.properties.appendProperty(p);
    if (!execute(Statement{QStringLiteral("UPDATE bus_types SET data=? WHERE id=%1").arg(type.id),
                           {nbqSerialize(type)}},
                 tr("The bus type was not added.")))
        return;
    reload();
    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    tree->selectionModel()->select(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Making the row current calls treeClicked, which opens the new type in the editor.
    tree->setCurrentIndex(last);
}

void DatabaseBuses::on_actionRemoveBus_triggered()
{
    QStringList ids;
    for (const QModelIndex &index : tree->selectionModel()->selectedRows())
        ids << QString::number(model->record(index.row()).value(QStringLiteral("id")).toInt());
    // Nothing selected means nothing to delete, and the list in the statement would be empty. The
    // ids 3 and 7 give "IN (3,7)"; they are integers from the model, so they can go into the text
    // unbound.
    if (ids.isEmpty())
        return;
    if (!execute(QStringLiteral("DELETE FROM bus_types WHERE id IN (%1)").arg(ids.join(QLatin1Char(','))),
                 tr("The bus types were not removed.")))
        return;
    // Forgetting the shown type before the reload keeps treeClicked from offering to save a type
    // that has just been deleted.
    currentId = shownId = -1;
    reload();
    currentId = shownId = -1;
}

// The point is in viewport coordinates, as a scroll area reports it, so it suits indexAt directly
// and is mapped from the viewport. Without a selection the row under the mouse is taken; on blank
// space there is none, and removing is disabled.
void DatabaseBuses::popupMenuBus(const QPoint &p)
{
    if (!tree->selectionModel()->hasSelection())
        tree->setCurrentIndex(tree->indexAt(p));
    treeClicked(tree->currentIndex());
    actionRemoveBus->setEnabled(tree->selectionModel()->hasSelection());
    popupMenu->popup(tree->viewport()->mapToGlobal(p));
}

// Offers the formats Qt can read here, so "png" becomes "*.png" in the filter. A cancelled dialog
// or a file that does not decode leaves the present image in place. The image reaches the database
// only when the type is saved.
void DatabaseBuses::loadImageIntoLabel(ImageView *view)
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString file = QFileDialog::getOpenFileName(this, tr("Select image"), QStringLiteral("./"),
                                                      tr("Images(%1)").arg(patterns.join(QLatin1Char(' '))));
    if (file.isEmpty())
        return;
    const QImage image(file);
    if (!image.isNull())
        view->setImage(image, true);
}

void DatabaseBuses::on_buttonImageBLoad_clicked()
{
    loadImageIntoLabel(labelImageB);
}

void DatabaseBuses::on_buttonImageELoad_clicked()
{
    loadImageIntoLabel(labelImageE);
}

void DatabaseBuses::on_buttonImageBClear_clicked()
{
    labelImageB->clear();
}

void DatabaseBuses::on_buttonImageEClear_clicked()
{
    labelImageE->clear();
}

// Jumps to a type without asking about unsaved edits, which are dropped. treeClicked runs inside
// setCurrentIndex, so askSave can be set again straight after. An id not in the list changes
// nothing.
void DatabaseBuses::showID(int id)
{
    askSave = false;
    const int row = rowOf(id);
    if (row >= 0)
        tree->setCurrentIndex(model->index(row, 0));
    askSave = true;
}
