#pragma once
// Browser and editor of one table of one Qt SQL connection: a table view
// with a new-record line and a filter line above it (one typed editor per
// column), relation columns shown through a column of another table,
// hidden columns, sorting by a header click, deletion of the selected rows,
// a record added from the new-record line, and cells edited in place.
// While the connection is closed or the table missing it shows a message
// and tries the binding again every second; it never opens the connection
// itself (opening may block for a network time-out), its owner does.
//
// Every value a statement of the widget carries is a bound parameter;
// names go in through escapeIdentifier. A custom query runs as given.
//
// GUI thread only. The widget owns its model, its delegate and the
// editors of both lines (children of the lines' scroll areas), and
// rebuilds the columns, editors and model at every binding.
//
// The class also holds the static connection and script functions
// (connectToDatabase, preprocessScript, executeScript, executeScriptFile),
// which share nothing with a widget.

#include "columnproperties.h"

#include <kel_sql_table/kel_sql_table_export.h>

#include <QElapsedTimer>
#include <QMap>
#include <QMenu>
#include <QPair>
#include <QPoint>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QVector>
#include <QWidget>

class QAction;
class QActionGroup;
class QModelIndex;
class QTableView;
class SQLFilterEdit;
class SQLItemDelegate;
class SQLNewEdit;
class SQLQueryModel;

namespace Ui {
class SQLTableWidget;
}

class KEL_SQL_TABLE_EXPORT SQLTableWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString tableName READ tableName WRITE setTableName)
    Q_PROPERTY(QString connectionName READ connectionName WRITE setConnectionName)
    Q_PROPERTY(bool lineNewVisible READ lineNewVisible WRITE setLineNewVisible)
    Q_PROPERTY(bool lineFilterVisible READ lineFilterVisible WRITE setLineFilterVisible)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool debugEnabled READ debugEnabled WRITE setDebugEnabled)

public:
    explicit SQLTableWidget(QWidget *parent = nullptr);
    ~SQLTableWidget() override;

    QString tableName() const { return m_tableName; }
    QString connectionName() const { return m_connectionName; }
    bool lineNewVisible() const;
    bool lineFilterVisible() const;
    bool readOnly() const { return m_readOnly; }
    bool debugEnabled() const { return m_debugEnabled; }
    void setDebugEnabled(bool on) { m_debugEnabled = on; }

    // Shows column through shown of table, matched on table's key column;
    // kept and applied again after every binding. False when no column has
    // that name.
    bool addRelation(const QString &column, const QString &table, const QString &key, const QString &shown);
    // Header texts and tooltips from a settings file (entry value and
    // comment), used from the next update on.
    void addTranslation(const QString &file);
    // A header text and tooltip that win over loaded ones.
    void addFixedColumnTranslation(const QString &column, const QString &text, const QString &tooltip);
    void setColumnVisible(int index, bool on);
    // A statement shown instead of the assembled one, run as given; empty
    // returns to the assembled one.
    void setCustomQuery(const QString &statement);
    // Actions shown in the rows' menu after "Remove selected".
    void setAdditionalActions(const QList<QAction *> &actions);
    // Selects the first loaded row whose first column is id.
    void selectId(int id);
    QSqlRecord currentRecord() const;
    QTableView *tableView() const;
    void setTableVisible(bool on);
    // Whether the table exists on the connection; reads its columns and
    // rebuilds both editor lines when it does.
    bool checkTable();
    QStringList getTableColumns(const QString &table) const;
    // "text" for text fields, else Qt's name of the field's value type;
    // empty when the table has no such field.
    QString getColumnType(const QString &table, const QString &column) const;
    // (header text, tooltip) of a column.
    QPair<QString, QString> trColumn(const QString &name) const;

    // The pieces of the assembled statement.
    QString columnNames();
    QString tableNames() const;
    QString columnRelations() const;
    // The filter conditions with their "?" placeholders; filterValues()
    // gives the values bound to them, in order.
    QString columnFilters() const;
    QVariantList filterValues() const;
    // The statement the model was last given.
    QString currentQuery() const { return m_currentQuery; }

    // (key text, shown text) of every row of table, in the order the
    // database gives them; empty when the query fails.
    static QList<QPair<QString, QString>> getColumnValues(const QString &table, const QString &key,
                                                          const QString &shown, const QString &conn_name);

    // Adds the connection name from a settings file (keys "driver",
    // "host", "port", "database", "login", "password") and opens it; true
    // when it is open. A connection of that name is replaced only once the
    // file is read and its driver is there; one that does not open is
    // removed again. The password reaches no output; a settings file that
    // holds one and is readable by others than its owner gives a warning.
    static bool connectToDatabase(const QString &config, const QString &connection_name);
    // The script without its "--" and "/* */" comments; quoted text is
    // kept as it is, and an unterminated "/*" ends the text.
    static QString preprocessScript(QString text);
    // Runs every ";"-terminated statement of the script in one
    // transaction: "exec <file>" runs a script file (found in the folder of
    // the file being run), anything else goes to the database as written.
    // A failed statement (or nested file) rolls everything back and gives
    // false unless errors are to be ignored. With sqlite, "auto_increment"
    // outside quoted text becomes "autoincrement".
    static bool executeScript(const QString &text, QSqlDatabase db, bool skip_errors = false,
                              bool sqlite = false);
    // Runs a script file (its name taken relative to the running file's
    // folder); refuses a file already being run and nesting past 32 files.
    static bool executeScriptFile(const QString &file, QSqlDatabase db, bool skip_errors = false,
                                  bool sqlite = false);
    // The folder (with a trailing "/") of the script file being run;
    // empty outside one.
    static QString _dir;

public slots:
    void setTableName(const QString &t);
    void setLineNewVisible(bool on);
    void setLineFilterVisible(bool on);
    void setReadOnly(bool yes);
    void updateTable(bool save_selection);
    void updateTable() { updateTable(false); }
    void setConnectionName(const QString &conn_name);

signals:
    void rowClicked(int row);
    void recordClicked(QSqlRecord rec);
    void selectionChanged();
    void tableChanged();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void changeEvent(QEvent *e) override;

private slots:
    void on_buttonAdd_clicked();
    void on_actionFiltersClear_triggered();
    void on_view_clicked(const QModelIndex &index);
    void header_sectionResized(int logicalIndex, int oldSize, int newSize);
    void header_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void scrolled(int value);
    void del_triggered();
    void column_triggered(bool on);

private:
    struct Condition
    {
        QString text;
        QVariant value;
    };

    QSqlDatabase database() const;
    const QSqlDriver *driver() const;
    int columnOfView(int viewColumn) const;
    void startRetry();
    void setEditorWidths(int column, int width);
    void resizeEditorsToSections();
    void applyColumnVisibility();
    QList<Condition> filterConditions() const;
    QString assembledStatement(QVariantList *values);
    bool headerRelease(QMouseEvent *e);
    bool deleteKeys(const QVariantList &keys);

    Ui::SQLTableWidget *ui;
    QString m_tableName;
    QString m_connectionName;
    QString m_customQuery;
    QString m_currentQuery;
    SQLQueryModel *model = nullptr;
    SQLItemDelegate *delegate = nullptr;
    QList<ColumnProperties> columns;
    QList<SQLNewEdit *> newEdits;
    QList<SQLFilterEdit *> filterEdits;
    QVector<int> columnMap;
    QStringList relationDefinitions;
    QMap<QString, QPair<QString, QString>> translations;
    QMap<QString, QPair<QString, QString>> fixedTranslations;
    QMap<QString, bool> visibilityByName;
    QMenu rowMenu;
    QMenu columnMenu;
    QMenu filterMenu;
    QActionGroup *operatorGroup;
    QAction *actionRemove;
    QList<QAction *> additionalActions;
    QElapsedTimer clickTimer;
    QPoint pressPos;
    int timerId = 0;
    bool updatesEnabled = true;
    bool tableExists = false;
    bool m_readOnly = false;
    bool firstLoad = true;
    bool m_debugEnabled = true;
};
