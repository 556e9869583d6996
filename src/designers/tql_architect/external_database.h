#pragma once
// The exchange of records between the project's device database and another
// device database (an SQLite file such as a ".tqldb" export, or a database
// on a MySQL server). On import the other database is the source and the
// project database the destination; on export the roles swap.
//
// The dialog lists the source's bus types, vendors, groups and device types,
// each with a check box; the vendor, group and pin bus types of every
// checked device type stay checked and locked. OK copies the checked records
// into the destination in one transaction, in four passes (bus types,
// vendors, groups, device types): a record gets the next free id, or, when
// the destination holds one of the same name (compared trimmed and
// lower-cased), the conflict box asks whether to replace it (the source
// record takes the destination record's id) or use the existing one. Copied
// device types are rewritten to the ids their vendor, group and bus types
// got in the destination.
//
// Only the current layout is read. Ids enter statement texts as decimal
// integers; table and column names are quoted by the destination's driver
// and the columns are those of the destination table that the source row
// has, each a plain identifier, so a foreign database cannot steer a
// statement; values are bound. A transfer in which any statement fails is
// rolled back: the destination is left as it was, the first SQL error is
// shown and the dialog ends rejected.
//
// GUI thread only; the dialog neither opens nor closes the connections.

#include "ui_external_database.h"

#include <QDialog>
#include <QSqlDatabase>

class BlockItem;
class QCheckBox;
class QMessageBox;
class QSqlRecord;
class QTreeWidget;
class QTreeWidgetItem;

class ExternalDatabase : public QDialog, public Ui::ExternalDatabase
{
    Q_OBJECT

public:
    explicit ExternalDatabase(QWidget *parent = nullptr);
    ~ExternalDatabase() override;

    // Other database as source, the designer core's project database as
    // destination. True when the user pressed OK and the transfer went
    // through; false when cancelled or when the transfer failed (nothing
    // written then).
    bool showImport(QSqlDatabase &database);
    // Brings the other database to the current layout first, then shows
    // the project database as source and the other one as destination.
    bool showExport(QSqlDatabase &database);
    // The common part: lists the source, checks the dependencies once and
    // runs the dialog modally.
    bool show(QSqlDatabase source, QSqlDatabase destination);
    using QDialog::show;

    // The first error of the last transfer; empty after one that went
    // through.
    QString lastError() const { return m_lastError; }
    // What the last transfer wrote, by kind: "2 bus types, 1 vendor, 0
    // groups and 1 device type"; all 0 after one that failed or was
    // cancelled.
    QString writtenSummary() const;
    // The box that asks about a record of a name the destination holds.
    QMessageBox *conflictBox() const { return m_box; }
    QCheckBox *forTable() const { return m_forTable; }
    QCheckBox *forAll() const { return m_forAll; }

public slots:
    void ok();
    void checkDependencies();
    void treeItemChanged(QTreeWidgetItem *item, int column);
    void on_treeDevices_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void on_treeDevices_itemChanged(QTreeWidgetItem *item, int column);
    void on_buttonAll_clicked();
    void on_buttonNone_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Transfer;

    void setDatabase();
    void fillINDTree(QTreeWidget *tree, const QString &query);
    // The statements of a transfer: false (the error kept in the
    // transfer) when the statement failed.
    bool removeRecord(Transfer &transfer, int id, const QString &table);
    bool insertRecord(Transfer &transfer, const QSqlRecord &record, const QString &table);
    void checkAll(bool checked);
    void propagateCheck(QTreeWidget *tree, QTreeWidgetItem *item);
    // The ids of a list's Checked items, enabled or not.
    static QList<int> checkedIds(QTreeWidget *tree);
    // One pass of a transfer; false as soon as a statement failed.
    bool copyTable(Transfer &transfer, int pass);
    QString table(const QString &name) const;

    QSqlDatabase m_source;
    QSqlDatabase m_destination;
    BlockItem *m_preview;  // owned by the block view's scene
    QMessageBox *m_box;
    QCheckBox *m_forTable;
    QCheckBox *m_forAll;
    QString m_lastError;
    int m_written[4] = {};  // bus types, vendors, groups, device types
};
