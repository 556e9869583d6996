/*
 * Shows one SQL table in a grid, with a line of filter editors and a line for a new record, and
 * turns their state into SELECT, INSERT and DELETE statements. setTableName binds the table: it
 * makes the model, lets checkTable read the columns and build the editors, and then applies the
 * kept relations and visibility. Changes of filter, sorting or visibility, inserts and deletes
 * lead back to updateTable, which assembles and runs the statement anew. columnNames refills
 * columnMap, the link between view positions and columns, so it has to run before positions are
 * translated for a new result.
 */
#include "sqltablewidget.h"

#include "sqlfilteredit.h"
#include "sqlitemdelegate.h"
#include "sqlnewedit.h"
#include "sqlquerymodel.h"
#include "sqluniedit.h"
#include "ui_sqltablewidget.h"

#include <kel/keldisplay.h>
#include <kel/qnbconfig.h>

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QHeaderView>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QTimerEvent>

namespace {

// Keys per DELETE statement: far below every driver's limit of bound
// parameters in one statement.
constexpr int KeysPerDelete = 500;

// Gives "?,?,?" for 3 and an empty string for 0; callers must bind exactly as many values.
QString placeholders(int count)
{
    QStringList marks;
    marks.reserve(count);
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

}  // namespace

SQLTableWidget::SQLTableWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SQLTableWidget)
    , m_connectionName(QLatin1String(QSqlDatabase::defaultConnection))
{
    ui->setupUi(this);
    const QSize icon = preferredIconSize(1.2f, this);
    ui->labelNew->setFixedSize(icon);
    ui->labelFilter->setFixedSize(icon);

    QHeaderView *header = ui->view->horizontalHeader();
    // Key presses arrive at the view itself, mouse events at the viewports. eventFilter tells the
    // three objects apart, so all three need the filter.
    ui->view->installEventFilter(this);
    ui->view->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    // The widget sorts on its own click rule (eventFilter); the header's
    // own click handling would flip the order on every click.
    header->setSectionsClickable(false);
    // The sort indicator is the only place the sort order is kept; assembledStatement reads it for
    // ORDER BY. It is set before the signal is connected, so it starts no reload here.
    header->setSortIndicator(0, Qt::AscendingOrder);
    // No parent is passed, and a view does not own its delegate: the destructor and
    // setConnectionName delete it.
    delegate = new SQLItemDelegate(columns, columnMap, m_readOnly, m_connectionName);
    ui->view->setItemDelegate(delegate);
    header->setItemDelegate(new QItemDelegate(header));
    ui->view->verticalHeader()->setDefaultSectionSize(int(fontHeight(this) * 1.5));
    setTableVisible(false);

    connect(header, &QHeaderView::sectionResized, this, &SQLTableWidget::header_sectionResized);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &SQLTableWidget::header_sortIndicatorChanged);
    connect(ui->view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &SQLTableWidget::scrolled);

    actionRemove = new QAction(QIcon(QStringLiteral(":/icons/edit-delete.png")), tr("Remove selected"), this);
    connect(actionRemove, &QAction::triggered, this, &SQLTableWidget::del_triggered);
    rowMenu.addAction(actionRemove);

    ui->actionFilter_AND->setChecked(true);
    operatorGroup = new QActionGroup(this);
    // Being exclusive, the group keeps one of the two actions checked, so columnFilters need only
    // ask for AND and can take anything else as OR.
    operatorGroup->setExclusive(true);
    operatorGroup->addAction(ui->actionFilter_AND);
    operatorGroup->addAction(ui->actionFilter_OR);
    connect(operatorGroup, &QActionGroup::triggered, this, qOverload<>(&SQLTableWidget::updateTable));
    filterMenu.addAction(ui->actionFiltersClear);
    filterMenu.addSeparator();
    filterMenu.addAction(ui->actionFilter_AND);
    filterMenu.addAction(ui->actionFilter_OR);
    ui->buttonFilterConfig->setMenu(&filterMenu);
}

SQLTableWidget::~SQLTableWidget()
{
    if (timerId)
        killTimer(timerId);
    // The view is a child widget and is destroyed only after this body, so it is parted from the
    // delegate before that is deleted.
    ui->view->setItemDelegate(nullptr);
    delete delegate;
    delete ui;
}

QSqlDatabase SQLTableWidget::database() const
{
    // Never opened here: against an unreachable server an open blocks the
    // GUI for the driver's whole connect time-out.
    return QSqlDatabase::database(m_connectionName, false);
}

const QSqlDriver *SQLTableWidget::driver() const
{
    return database().driver();
}

bool SQLTableWidget::lineNewVisible() const
{
    // isVisibleTo tells whether the line would show if the page did; isVisible would be false
    // whenever the page or the whole window is hidden.
    return ui->widgetNew->isVisibleTo(ui->pageTable);
}

bool SQLTableWidget::lineFilterVisible() const
{
    return ui->widgetFilter->isVisibleTo(ui->pageTable);
}

int SQLTableWidget::columnOfView(int viewColumn) const
{
    // Translates a position in the grid into an index of columns, using columnMap as columnNames
    // last filled it. Callers take a negative result as no column.
    return SQLQueryModel::columnOf(viewColumn, columnMap, columns.size());
}

void SQLTableWidget::startRetry()
{
    // One timer at most is pending. Each tick calls setTableName, which kills the timer and gets
    // here again while the database is closed or the table is missing, so the attempts go on once
    // a second until the binding succeeds.
    if (!timerId)
        timerId = startTimer(1000, Qt::CoarseTimer);
}

// Binds the widget to a table, and also serves as the retry, so it must be callable again with the
// same name. Whatever has to survive a rebind is kept by name in relationDefinitions and
// visibilityByName, since checkTable builds columns from nothing.
void SQLTableWidget::setTableName(const QString &t)
{
    ui->labelEmpty->setText(tr("Table \"%1\" doesn`t exists!").arg(t));
    if (timerId)
        killTimer(timerId);
    timerId = 0;
    tableExists = false;
    firstLoad = true;
    m_tableName = t;
    if (t.isEmpty()) {
        // Nothing to bind, so nothing to wait for.
        setTableVisible(false);
        return;
    }

    QSqlDatabase db = database();
    if (!db.isOpen()) {
        if (m_debugEnabled)
            qDebug() << "[setTableName] Database in not opened!";
        setTableVisible(false);
        startRetry();
        return;
    }

    // The old model is deleted only after the view has been given the new one, so the view does
    // not point to a deleted model in between.
    SQLQueryModel *old = model;
    model = new SQLQueryModel(m_tableName, columns, columnMap, m_connectionName, this);
    connect(model, &SQLQueryModel::updateTable, this, qOverload<bool>(&SQLTableWidget::updateTable));
    connect(model, &SQLQueryModel::tableChanged, this, &SQLTableWidget::tableChanged);
    // This plain statement comes before the columns are known. It gives the header its sections,
    // whose widths checkTable needs for the editors; updateTable then replaces it with the
    // assembled one.
    m_currentQuery = QStringLiteral("SELECT * FROM %1;").arg(escapeIdentifier(m_tableName, db.driver()));
    model->setQuery(m_currentQuery, db);
    QItemSelectionModel *oldSelection = ui->view->selectionModel();
    ui->view->setModel(model);
    // The view neither deletes the selection model it made for the old
    // model nor the old model.
    delete oldSelection;
    delete old;
    // setModel gives the view a new selection model each time, so the connection has to be made
    // again after every bind.
    connect(ui->view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &SQLTableWidget::selectionChanged, Qt::UniqueConnection);

    // When the table is missing, checkTable has started the retry timer and left tableExists
    // false; updateTable then returns at once.
    setTableVisible(checkTable());
    updateTable(false);
    // Walked as a copy, because addRelation works on the same member. Each definition is the
    // "column;table;key;shown" text that addRelation joined.
    const QStringList definitions = relationDefinitions;
    for (const QString &definition : definitions) {
        const QStringList parts = definition.split(QLatin1Char(';'));
        if (parts.size() == 4)
            addRelation(parts.at(0), parts.at(1), parts.at(2), parts.at(3));
    }
    // A copy again: setColumnVisible writes into visibilityByName while this loop runs.
    const QMap<QString, bool> visibility = visibilityByName;
    for (auto it = visibility.cbegin(); it != visibility.cend(); ++it) {
        int index = -1;
        for (int i = 0; i < columns.size() && index < 0; ++i)
            if (columns.at(i).name == it.key())
                index = i;
        // A kept name that the table no longer has leaves index at -1, which setColumnVisible
        // ignores.
        setColumnVisible(index, it.value());
    }
}

void SQLTableWidget::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == timerId)
        setTableName(m_tableName);
    else
        QWidget::timerEvent(e);
}

bool SQLTableWidget::checkTable()
{
    // Cleared first, so that each early return below leaves updateTable switched off.
    tableExists = false;
    QSqlDatabase db = database();
    if (!db.isValid())
        return false;
    bool found = false;
    const QStringList tables = db.tables(QSql::Tables);
    for (const QString &name : tables)
        found = found || name.compare(m_tableName, Qt::CaseInsensitive) == 0;
    if (!found) {
        startRetry();
        return false;
    }
    const QSqlRecord record = db.record(m_tableName);
    // Without a primary index fieldName gives an empty string; the isEmpty test below then keeps
    // any column from being marked as the key.
    const QString key = db.primaryIndex(m_tableName).fieldName(0);
    tableExists = true;

    columns.clear();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        // Strings are called "text" and other types by Qt's own name, such as "int" or "double".
        // getColumnType follows the same rule, so the two can be compared.
        const QString type = field.type() == QVariant::String
                                 ? QStringLiteral("text")
                                 : QLatin1String(QVariant::typeToName(field.type()));
        columns << ColumnProperties(m_tableName, type, field.name(), field.defaultValue().toString(),
                                    field.isAutoValue(), !key.isEmpty() && field.name() == key,
                                    field.requiredStatus() == QSqlField::Optional);
    }

    // A temporary line edit is measured, so the height follows the current style and font.
    const int lineHeight = QLineEdit().sizeHint().height() + 2;
    ui->scrollAreaNew->setFixedHeight(lineHeight);
    ui->scrollAreaFilter->setFixedHeight(lineHeight);
    // Deleted widgets leave their layouts by themselves, so insertWidget below can count from 0
    // again, ahead of whatever else the layouts hold.
    qDeleteAll(newEdits);
    newEdits.clear();
    qDeleteAll(filterEdits);
    filterEdits.clear();
    const QHeaderView *header = ui->view->horizontalHeader();
    for (int i = 0; i < columns.size(); ++i) {
        // Editor i belongs to column i in both lists, hidden columns included. The rest of the
        // class relies on this and indexes editors by column, not by view position.
        auto *edit = new SQLNewEdit(columns.at(i), m_connectionName, ui->scrollAreaWidgetContents);
        edit->setFixedWidth(header->sectionSize(i));
        newEdits << edit;
        ui->layoutNew->insertWidget(i, edit);
    }
    for (int i = 0; i < columns.size(); ++i) {
        auto *edit = new SQLFilterEdit(columns.at(i), m_connectionName, ui->scrollAreaWidgetContents_3);
        edit->setFixedWidth(header->sectionSize(i));
        filterEdits << edit;
        ui->layoutFilter->insertWidget(i, edit);
        connect(edit, &SQLFilterEdit::filterChanged, this, qOverload<>(&SQLTableWidget::updateTable));
    }
    return true;
}

// Builds the SELECT list and, on the way, refills columnMap and shows or hides the editors. With
// four columns of which 2 is hidden and not the key, the list holds 0, 1 and 3 and columnMap holds
// 1 and 3, so view position 2 stands for column 3. Column 0 comes first in every list and is
// therefore not in the map.
QString SQLTableWidget::columnNames()
{
    const QSqlDriver *d = driver();
    columnMap.clear();
    QStringList names;
    for (int i = 0; i < columns.size(); ++i) {
        const ColumnProperties &column = columns.at(i);
        if (i < newEdits.size())
            newEdits.at(i)->setVisible(column.visible);
        if (i < filterEdits.size())
            filterEdits.at(i)->setVisible(column.visible);
        // Column 0 and the key stay in the statement even when hidden: selectId reads the first
        // field, and del_triggered needs the key. applyColumnVisibility hides their sections
        // instead.
        if (i != 0 && !column.visible && !column.primaryKey)
            continue;
        // A hidden column keeps its own value: its relation's table is
        // not joined then.
        names << (column.visible && column.hasRelation() ? column.escapedFullName(d)
                                                         : column.escapedOwnName(d));
        if (i >= 1)
            columnMap << i;
    }
    return names.join(QStringLiteral(", "));
}

QString SQLTableWidget::tableNames() const
{
    const QSqlDriver *d = driver();
    // seen holds the plain names and names the escaped ones. A table that several columns refer to
    // is listed once.
    QStringList seen{m_tableName};
    QStringList names{escapeIdentifier(m_tableName, d)};
    for (const ColumnProperties &column : columns) {
        if (!column.visible || !column.hasRelation() || column.relationTable.isEmpty()
            || seen.contains(column.relationTable))
            continue;
        seen << column.relationTable;
        names << escapeIdentifier(column.relationTable, d);
    }
    return names.join(QStringLiteral(", "));
}

// Gives the conditions that tie the tables listed by tableNames together. Both functions must pick
// the same columns: a table listed without its condition would pair every row with every row of
// that table. As this is an inner join, a row whose key has no match in the related table does not
// appear.
QString SQLTableWidget::columnRelations() const
{
    const QSqlDriver *d = driver();
    QStringList conditions;
    for (const ColumnProperties &column : columns) {
        if (!column.visible || !column.hasRelation())
            continue;
        QString key = escapeIdentifier(column.relationKey, d);
        if (!column.relationTable.isEmpty())
            key = escapeIdentifier(column.relationTable, d) + QLatin1Char('.') + key;
        conditions << column.escapedOwnName(d) + QLatin1Char('=') + key;
    }
    return conditions.isEmpty()
               ? QString()
               : QLatin1Char('(') + conditions.join(QStringLiteral(" AND ")) + QLatin1Char(')');
}

// columnFilters and filterValues both draw on this list, so the condition texts and the bound
// values agree in number and order, as positional binding demands.
QList<SQLTableWidget::Condition> SQLTableWidget::filterConditions() const
{
    QList<Condition> out;
    for (const SQLFilterEdit *edit : filterEdits) {
        // Shown within the widget, not only on screen: a widget on a hidden
        // tab filters as it would when shown.
        if (!edit->isVisibleTo(ui->pageTable) || edit->edit->value(false).isEmpty())
            continue;
        const SQLFilterEdit::Condition condition = edit->filter();
        if (!condition.isEmpty())
            out << Condition{condition.text, condition.value};
    }
    return out;
}

QString SQLTableWidget::columnFilters() const
{
    QStringList texts;
    for (const Condition &c : filterConditions())
        texts << c.text;
    if (texts.isEmpty())
        return QString();
    // The brackets below matter once a relation condition stands in front: AND binds tighter than
    // OR, so without them "r AND f1 OR f2" would let rows through that meet f2 alone.
    const QString join = ui->actionFilter_AND->isChecked() ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
    return QLatin1Char('(') + texts.join(join) + QLatin1Char(')');
}

QVariantList SQLTableWidget::filterValues() const
{
    QVariantList values;
    for (const Condition &c : filterConditions())
        values << c.value;
    return values;
}

QString SQLTableWidget::assembledStatement(QVariantList *values)
{
    // Must come first: it sets the visibility of the filter editors, which filterConditions tests,
    // and refills columnMap, which the sort column below is looked up with.
    const QString select = columnNames();
    const QString relations = columnRelations();
    const QString filters = columnFilters();
    *values = filterValues();
    // Both values go into one arg call. Two chained calls would also replace a "%2" that happened
    // to stand in a column name.
    QString statement = QStringLiteral("SELECT %1 FROM %2").arg(select, tableNames());
    if (!relations.isEmpty() || !filters.isEmpty()) {
        statement += QStringLiteral(" WHERE ") + relations;
        if (!relations.isEmpty() && !filters.isEmpty())
            statement += QStringLiteral(" AND ");
        statement += filters;
    }
    const QHeaderView *header = ui->view->horizontalHeader();
    // The indicator holds a view position, not a column. If no column stands behind it, the
    // statement gets no ORDER BY. A visible related column is sorted by the same expression it is
    // selected with, so the order fits what the grid shows.
    const int c = columnOfView(header->sortIndicatorSection());
    if (c >= 0) {
        const ColumnProperties &column = columns.at(c);
        statement += QStringLiteral(" ORDER BY ")
                     + (column.visible && column.hasRelation() ? column.escapedFullName(driver())
                                                               : column.escapedOwnName(driver()))
                     + (header->sortIndicatorOrder() == Qt::DescendingOrder ? QStringLiteral(" DESC")
                                                                            : QStringLiteral(" ASC"));
    }
    return statement + QLatin1Char(';');
}

void SQLTableWidget::updateTable(bool save_selection)
{
    // updatesEnabled is off while several editors are cleared together; the other two tests cover
    // calls made before a table is bound.
    if (!updatesEnabled || !tableExists || !model)
        return;
    // Read before the query is replaced, since the reload resets the view; both are set again as
    // the last step, when the new rows are in.
    const int vertical = ui->view->verticalScrollBar()->value();
    const int horizontal = ui->view->horizontalScrollBar()->value();
    QModelIndex current;
    // Only row numbers are kept, as indexes into the old result are no longer valid afterwards.
    // The selection thus comes back by position: if row 3 was selected, the new row 3 will be,
    // whichever record it holds.
    QList<int> rows;
    if (save_selection && ui->view->selectionModel()) {
        current = ui->view->selectionModel()->currentIndex();
        for (const QModelIndex &index : ui->view->selectionModel()->selectedRows())
            rows << index.row();
    }

    QSqlDatabase db = database();
    // A custom query is run as it stands; filters, sorting, relations and column visibility have
    // no part in it.
    if (!m_customQuery.isEmpty()) {
        m_currentQuery = m_customQuery;
        model->setQuery(m_customQuery, db);
    } else {
        QVariantList values;
        m_currentQuery = assembledStatement(&values);
        QSqlQuery query(db);
        query.prepare(m_currentQuery);
        for (const QVariant &v : qAsConst(values))
            query.addBindValue(v);
        query.exec();
        model->setQuery(query);
    }
    // The results of prepare and exec are not tested above, because the model takes over the query
    // along with its error.
    if (model->lastError().isValid())
        qDebug().noquote() << "[SQLTableWidget::updateTable] Error:" << model->lastError().text();
    applyColumnVisibility();

    QHeaderView *header = ui->view->horizontalHeader();
    // Widths are fitted once per bind, with 100 pixels as the least; later reloads leave them
    // alone, so that widths set by the user stay.
    if (firstLoad) {
        ui->view->resizeColumnsToContents();
        for (int s = 0; s < header->count(); ++s)
            if (header->sectionSize(s) < 100)
                header->resizeSection(s, 100);
        firstLoad = false;
    }
    ui->layoutNew->invalidate();

    if (save_selection) {
        QItemSelectionModel *selection = ui->view->selectionModel();
        for (int row : qAsConst(rows))
            selection->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (current.isValid())
            selection->setCurrentIndex(model->index(current.row(), current.column()),
                                       QItemSelectionModel::Select);
    }

    // columnMap does not describe the result of a custom query, so its titles are looked up by the
    // field names of the result itself.
    if (!m_customQuery.isEmpty()) {
        const QSqlRecord record = model->record();
        for (int c = 0; c < record.count(); ++c) {
            const QPair<QString, QString> text = trColumn(record.fieldName(c));
            model->setHeaderData(c, Qt::Horizontal, text.first, Qt::DisplayRole);
            model->setHeaderData(c, Qt::Horizontal, text.second, Qt::ToolTipRole);
        }
    } else {
        // Titles go by the table's own column name here. The field name in the result would not
        // do, since a related column can carry the name of the column shown in its place.
        for (int c = 0; c < model->columnCount(); ++c) {
            const int column = columnOfView(c);
            if (column < 0)
                continue;
            const QPair<QString, QString> text = trColumn(columns.at(column).name);
            model->setHeaderData(c, Qt::Horizontal, text.first, Qt::DisplayRole);
            model->setHeaderData(c, Qt::Horizontal, text.second, Qt::ToolTipRole);
        }
    }
    ui->view->verticalScrollBar()->setValue(vertical);
    ui->view->horizontalScrollBar()->setValue(horizontal);
}

void SQLTableWidget::applyColumnVisibility()
{
    // The header keeps hidden sections by position across reloads, while
    // the columns behind the positions move as columns are hidden: the
    // sections follow the columns anew after every reload. A hidden column
    // still in the statement (the first one, the key) is a hidden section.
    if (!model || !m_customQuery.isEmpty())
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        const int column = columnOfView(c);
        const bool hidden = column >= 0 && !columns.at(column).visible;
        if (ui->view->isColumnHidden(c) != hidden)
            ui->view->setColumnHidden(c, hidden);
    }
}

bool SQLTableWidget::addRelation(const QString &column, const QString &table, const QString &key,
                                 const QString &shown)
{
    // Kept even if the column is not known yet: a relation added before the table is bound returns
    // false here and is applied by setTableName later. The test below keeps the repeated call from
    // storing it twice.
    const QString definition = QStringList{column, table, key, shown}.join(QLatin1Char(';'));
    if (!relationDefinitions.contains(definition))
        relationDefinitions << definition;
    int index = -1;
    for (int i = 0; i < columns.size() && index < 0; ++i)
        if (columns.at(i).name == column)
            index = i;
    if (index < 0)
        return false;
    ColumnProperties &c = columns[index];
    c.relationTable = table;
    c.relationKey = key;
    c.relationColumn = shown;
    c.relationType = ColumnProperties::typeFromString(getColumnType(table, shown).toLower());
    // All pairs of key and shown text are read at this point, not while the user edits, so a large
    // related table costs its full read here and again on every bind.
    c.relationValues = getColumnValues(table, key, shown, m_connectionName);
    // The editors are handed the changed properties explicitly, because altering columns alone
    // does not reach them.
    for (int i = 0; i < newEdits.size() && i < columns.size(); ++i)
        newEdits.at(i)->setProp(columns.at(i));
    for (int i = 0; i < filterEdits.size() && i < columns.size(); ++i) {
        filterEdits.at(i)->prop = columns.at(i);
        filterEdits.at(i)->edit->setProp(columns.at(i));
    }
    updateTable(false);
    return true;
}

// Entries of a later file replace those of the same name from an earlier one, and a file that
// cannot be opened is passed over. Unlike addFixedColumnTranslation this does not reload, so the
// new titles show after the next updateTable.
void SQLTableWidget::addTranslation(const QString &file)
{
    QNBConfig config;
    if (!config.open(file, QIODevice::ReadOnly))
        return;
    for (const QNBConfig::Entry &entry : config.root().leaves())
        translations[entry.name()] = qMakePair(entry.value(), entry.comment());
}

void SQLTableWidget::addFixedColumnTranslation(const QString &column, const QString &text,
                                               const QString &tooltip)
{
    fixedTranslations[column] = qMakePair(text, tooltip);
    updateTable(false);
}

// Fixed texts win over loaded ones, and the bare column name is the last resort. An entry with an
// empty text counts as absent, its tooltip included.
QPair<QString, QString> SQLTableWidget::trColumn(const QString &name) const
{
    const auto fixed = fixedTranslations.constFind(name);
    if (fixed != fixedTranslations.cend() && !fixed->first.isEmpty())
        return *fixed;
    const auto loaded = translations.constFind(name);
    if (loaded != translations.cend() && !loaded->first.isEmpty())
        return *loaded;
    return qMakePair(name, QString());
}

void SQLTableWidget::setColumnVisible(int index, bool on)
{
    if (index < 0 || index >= columns.size())
        return;
    columns[index].visible = on;
    // Kept by name, so a column hidden by the user stays hidden when the
    // table is bound again.
    visibilityByName[columns.at(index).name] = on;
    QHeaderView *header = ui->view->horizontalHeader();
    // Column 0 is always the first field of the assembled statement, so its section is known
    // without columnMap. On showing it again it gets the default width.
    if (index == 0) {
        ui->view->setColumnHidden(0, !on);
        if (on)
            ui->view->setColumnWidth(0, header->defaultSectionSize());
    }
    updateTable(false);
    // Only after updateTable, which has refilled columnMap: with the old map the widths would go
    // to the wrong editors.
    resizeEditorsToSections();
}

// column is an index into columns, not a view position. Callers pass the result of columnOfView
// unchecked, so a negative value has to be harmless here.
void SQLTableWidget::setEditorWidths(int column, int width)
{
    if (column < 0)
        return;
    if (column < newEdits.size())
        newEdits.at(column)->setFixedWidth(width);
    if (column < filterEdits.size())
        filterEdits.at(column)->setFixedWidth(width);
}

void SQLTableWidget::resizeEditorsToSections()
{
    const QHeaderView *header = ui->view->horizontalHeader();
    for (int s = 0; s < header->count(); ++s)
        setEditorWidths(columnOfView(s), header->sectionSize(s));
}

// An empty statement brings back the one assembled from columns, filters and sorting.
void SQLTableWidget::setCustomQuery(const QString &statement)
{
    m_customQuery = statement;
    updateTable(false);
}

// Takes out only the actions given by the previous call, so actionRemove stays first and repeated
// calls do not pile up entries.
void SQLTableWidget::setAdditionalActions(const QList<QAction *> &actions)
{
    for (QAction *action : qAsConst(additionalActions))
        rowMenu.removeAction(action);
    additionalActions = actions;
    rowMenu.addActions(additionalActions);
}

// Compares the first field as an integer, which works because columnNames selects column 0 even
// when it is hidden. The first match is selected; without one the selection stays as it is.
void SQLTableWidget::selectId(int id)
{
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->record(row).value(0).toInt() == id) {
            ui->view->selectRow(row);
            return;
        }
    }
}

QSqlRecord SQLTableWidget::currentRecord() const
{
    return model ? model->record(ui->view->currentIndex().row()) : QSqlRecord();
}

QTableView *SQLTableWidget::tableView() const
{
    return ui->view;
}

void SQLTableWidget::setTableVisible(bool on)
{
    ui->stackedWidget->setCurrentIndex(on ? 1 : 0);
}

QStringList SQLTableWidget::getTableColumns(const QString &table) const
{
    const QSqlRecord record = database().record(table);
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

QString SQLTableWidget::getColumnType(const QString &table, const QString &column) const
{
    const QSqlRecord record = database().record(table);
    const int i = record.indexOf(column);
    if (i < 0)
        return QString();
    const QVariant::Type type = record.field(i).type();
    return type == QVariant::String ? QStringLiteral("text") : QLatin1String(QVariant::typeToName(type));
}

// Gives the key and shown text of each row of a related table. A closed connection or a failed
// query yields an empty list, which the caller cannot tell from an empty table.
QList<QPair<QString, QString>> SQLTableWidget::getColumnValues(const QString &table, const QString &key,
                                                               const QString &shown, const QString &conn_name)
{
    QList<QPair<QString, QString>> values;
    QSqlDatabase db = QSqlDatabase::database(conn_name, false);
    if (!db.isOpen())
        return values;
    const QSqlDriver *d = db.driver();
    const QString t = escapeIdentifier(table, d);
    QSqlQuery q(db);
    // The rows are read once from first to last, so the driver need not buffer them for moving
    // back.
    q.setForwardOnly(true);
    // "%1" stands for the table in all three places: for t, id and name the text is "SELECT t.id,
    // t.name FROM t;", with each name escaped.
    if (!q.exec(QStringLiteral("SELECT %1.%2, %1.%3 FROM %1;")
                    .arg(t, escapeIdentifier(key, d), escapeIdentifier(shown, d))))
        return values;
    while (q.next())
        values << qMakePair(q.value(0).toString(), q.value(1).toString());
    return values;
}

bool SQLTableWidget::eventFilter(QObject *o, QEvent *e)
{
    QHeaderView *header = ui->view->horizontalHeader();
    // Home and End select the first and last row. Returning true keeps the view from also handling
    // the key in its own way, which moves within the row.
    if (o == ui->view && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Home) {
            ui->view->selectRow(0);
            return true;
        }
        if (key == Qt::Key_End) {
            ui->view->selectRow(ui->view->verticalHeader()->count() - 1);
            return true;
        }
    } else if (o == ui->view->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() == Qt::RightButton) {
            // Decided each time the menu opens, so a change by setReadOnly takes effect at once.
            // The event goes on to the view, which handles the press as usual.
            actionRemove->setVisible(!m_readOnly);
            rowMenu.popup(me->globalPos());
        }
    } else if (o == header->viewport()) {
        // The press only notes its position; whether it was a click or a drag can be told at the
        // release, which headerRelease handles.
        if (e->type() == QEvent::MouseButtonPress)
            pressPos = static_cast<QMouseEvent *>(e)->pos();
        else if (e->type() == QEvent::MouseButtonRelease)
            return headerRelease(static_cast<QMouseEvent *>(e));
    }
    return QWidget::eventFilter(o, e);
}

bool SQLTableWidget::headerRelease(QMouseEvent *e)
{
    // A drag (resizing a section) sorts nothing.
    if ((e->pos() - pressPos).manhattanLength() >= QApplication::startDragDistance())
        return true;
    QHeaderView *header = ui->view->horizontalHeader();
    if (e->button() == Qt::LeftButton) {
        // x is tested three pixels to either side as well, so a click near a border, where
        // resizing is meant, falls into two sections and does not sort.
        const int x = e->pos().x();
        const int section = header->logicalIndexAt(x);
        // Not on or near a section border, and not the second click of a
        // double click.
        const bool inside = section >= 0 && header->logicalIndexAt(x - 3) == section
                            && header->logicalIndexAt(x + 3) == section;
        // The timer restarts on every left click, so only the pause since the last one counts.
        // With an interval of 400 ms, clicks at 0, 300 and 600 ms sort once, as each pause is just
        // 300 ms.
        const bool first =
            !clickTimer.isValid() || clickTimer.elapsed() > QApplication::doubleClickInterval();
        clickTimer.start();
        if (inside && first) {
            // A newly chosen section starts ascending; a click on the one already sorted by flips
            // the order.
            Qt::SortOrder order = Qt::AscendingOrder;
            if (header->sortIndicatorSection() == section)
                order = header->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                           : Qt::AscendingOrder;
            // No reload is needed here: the header emits sortIndicatorChanged, and its slot calls
            // updateTable.
            header->setSortIndicator(section, order);
            return true;
        }
        return false;
    }
    if (e->button() == Qt::RightButton) {
        // Rebuilt at every opening, so it follows the current columns, titles and visibility.
        // Hidden columns are listed too, since this menu is where the user brings them back.
        columnMenu.clear();
        for (int i = 0; i < columns.size(); ++i) {
            const QPair<QString, QString> text = trColumn(columns.at(i).name);
            QAction *action = columnMenu.addAction(text.first);
            action->setToolTip(text.second);
            action->setCheckable(true);
            action->setChecked(columns.at(i).visible);
            // column_triggered reads this index back, and it counts in columns, not in view
            // positions.
            action->setData(i);
            connect(action, &QAction::triggered, this, &SQLTableWidget::column_triggered);
        }
        columnMenu.popup(e->globalPos());
        return true;
    }
    return false;
}

// The header reports a view position, while the editors are kept by column, hence the translation.
// This keeps both editor lines in step with the grid while a section is dragged.
void SQLTableWidget::header_sectionResized(int logicalIndex, int, int newSize)
{
    setEditorWidths(columnOfView(logicalIndex), newSize);
}

void SQLTableWidget::header_sortIndicatorChanged(int, Qt::SortOrder)
{
    updateTable(false);
}

void SQLTableWidget::scrolled(int value)
{
    ui->scrollAreaNew->horizontalScrollBar()->setValue(value);
    ui->scrollAreaFilter->horizontalScrollBar()->setValue(value);
}

void SQLTableWidget::column_triggered(bool on)
{
    // One slot serves every entry of the column menu; the sending action carries the column index
    // that headerRelease stored in it.
    if (auto *action = qobject_cast<QAction *>(sender()))
        setColumnVisible(action->data().toInt(), on);
}

void SQLTableWidget::del_triggered()
{
    if (!model)
        return;
    // Each row once, however many of its cells are selected, and each row
    // by the key of its own type: a text key is no integer.
    const int keyView = SQLQueryModel::viewColumnOf(SQLQueryModel::keyColumn(columns), columnMap);
    // Without a key in the result no row can be named, so nothing is deleted. deleteKeys relies on
    // this test, as it uses the key column's index unchecked.
    if (keyView < 0)
        return;
    QList<int> rows;
    for (const QModelIndex &index : ui->view->selectionModel()->selectedIndexes())
        if (!rows.contains(index.row()))
            rows << index.row();
    // The keys are collected before the first DELETE runs and the table is reloaded. A joined
    // relation can show one record in several rows, so equal keys are taken once.
    QVariantList keys;
    for (int row : qAsConst(rows)) {
        const QVariant key = model->record(row).value(keyView);
        if (!keys.contains(key))
            keys << key;
    }
    if (keys.isEmpty())
        return;
    // Reload and signal follow only a full success; after a failure the grid and the selection
    // stay as they were.
    if (deleteKeys(keys)) {
        updateTable(false);
        emit tableChanged();
    }
}

bool SQLTableWidget::deleteKeys(const QVariantList &keys)
{
    QSqlDatabase db = database();
    const QSqlDriver *d = db.driver();
    const QString prefix = QStringLiteral("DELETE FROM %1 WHERE %2 IN (")
                               .arg(escapeIdentifier(m_tableName, d),
                                    escapeIdentifier(columns.at(SQLQueryModel::keyColumn(columns)).name, d));
    // Many keys take several statements: all of them or none.
    const bool own = keys.size() > KeysPerDelete && db.transaction();
    // 1200 keys take three statements with 500, 500 and 200 marks: mid cuts the last part short,
    // and placeholders is sized by the part. Up to 500 keys fit into one statement, which needs no
    // transaction around it.
    for (int first = 0; first < keys.size(); first += KeysPerDelete) {
        const QVariantList part = keys.mid(first, KeysPerDelete);
        QSqlQuery q(db);
        q.prepare(prefix + placeholders(part.size()) + QStringLiteral(");"));
        for (const QVariant &key : part)
            q.addBindValue(key);
        // Stops at the first failure and, inside its own transaction, takes back the parts already
        // deleted.
        if (!q.exec()) {
            qDebug().noquote() << "[SQLTableWidget::del_triggered] Error:" << q.lastError().text();
            if (own)
                db.rollback();
            return false;
        }
    }
    if (own && !db.commit()) {
        qDebug().noquote() << "[SQLTableWidget::del_triggered] Error:" << db.lastError().text();
        return false;
    }
    return true;
}

// setupUi connects this slot to buttonAdd by its name, as it does the other on_..._... slots here;
// renaming one side cuts the link without a compile error.
void SQLTableWidget::on_buttonAdd_clicked()
{
    const QSqlDriver *d = driver();
    QStringList names;
    QVariantList values;
    bool anyValue = false;
    for (int i = 0; i < newEdits.size() && i < columns.size(); ++i) {
        const SQLNewEdit *edit = newEdits.at(i);
        const QString value = edit->edit->value(true);
        if (value.isEmpty())
            continue;
        // Set before the check box is looked at, so that an empty line, which is silently ignored,
        // can be told from a filled one with no column ticked, which is logged.
        anyValue = true;
        if (!edit->checkBox->isChecked())
            continue;
        names << escapeIdentifier(columns.at(i).name, d);
        // Names and values grow together, so the INSERT gets one mark per column, in the same
        // order. Columns left out take the database's default.
        values << edit->edit->boundValue(true);
    }
    if (!anyValue)
        return;
    if (names.isEmpty()) {
        // Some databases take an insert without columns as a row of
        // defaults; a record nobody filled in is no record.
        qDebug() << "[SQLTableWidget::on_buttonAdd_clicked] Error: no column is chosen for the new record";
        return;
    }
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                  .arg(escapeIdentifier(m_tableName, d), names.join(QLatin1Char(',')),
                       placeholders(values.size())));
    for (const QVariant &v : qAsConst(values))
        q.addBindValue(v);
    // After a failure the method leaves without touching the editors, so the user can correct the
    // entry and try again.
    if (!q.exec()) {
        qDebug().noquote() << "[SQLTableWidget::on_buttonAdd_clicked] Error:" << q.lastError().text();
        return;
    }
    updateTable(false);
    emit tableChanged();
}

void SQLTableWidget::on_actionFiltersClear_triggered()
{
    // Clearing an editor may report a changed filter, and each report would run a query. With
    // updates switched off the loop runs none, and a single reload follows.
    updatesEnabled = false;
    for (SQLFilterEdit *edit : qAsConst(filterEdits))
        edit->clear();
    updatesEnabled = true;
    updateTable(false);
}

void SQLTableWidget::on_view_clicked(const QModelIndex &index)
{
    emit rowClicked(index.row());
    if (model)
        emit recordClicked(model->record(index.row()));
}

void SQLTableWidget::setLineNewVisible(bool on)
{
    ui->widgetNew->setVisible(on);
    ui->buttonAdd->setVisible(on);
}

void SQLTableWidget::setLineFilterVisible(bool on)
{
    ui->widgetFilter->setVisible(on);
    ui->buttonFilterConfig->setVisible(on);
}

// The line for new records is greyed out here; the remove action is dealt with when the row menu
// opens.
void SQLTableWidget::setReadOnly(bool yes)
{
    m_readOnly = yes;
    ui->scrollAreaNew->setEnabled(!yes);
    ui->buttonAdd->setEnabled(!yes);
}

// Rebuilds only the delegate. The model and the editors were given the old name when they were
// made, so setTableName has to follow for them to move to the new connection.
void SQLTableWidget::setConnectionName(const QString &conn_name)
{
    m_connectionName = conn_name;
    SQLItemDelegate *old = delegate;
    delegate = new SQLItemDelegate(columns, columnMap, m_readOnly, m_connectionName);
    ui->view->setItemDelegate(delegate);
    delete old;
}

void SQLTableWidget::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // retranslateUi sets only the texts from the form and may overwrite labelEmpty, so the texts
    // made in code are set again after it.
    if (e->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        actionRemove->setText(tr("Remove selected"));
        if (!m_tableName.isEmpty())
            ui->labelEmpty->setText(tr("Table \"%1\" doesn`t exists!").arg(m_tableName));
    }
}
