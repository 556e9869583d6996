#pragma once
// Edits the project's device streams: which devices of the connection get
// a paced send stream, and at what interval.

#include <shared/tqlserverproject.h>

#include <QDialog>
#include <QVector>

class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class DeviceStreamsDialog : public QDialog
{
    Q_OBJECT

public:
    // The interval of a stream that is added, and of one whose interval is
    // no positive number.
    static constexpr double DefaultInterval = 20.0;

    explicit DeviceStreamsDialog(QWidget *parent = nullptr);

    void setDeviceStreams(const QVector<TQL::DeviceParameters> &streams);
    QVector<TQL::DeviceParameters> deviceStreams() const;
    int exec() override;
    void createAddMenu();
    void checkAddMenu();

    QToolButton *buttonAdd;
    QToolButton *buttonRemove;
    QTreeWidget *tree;
    QMenu *addMenu;

private slots:
    void on_buttonRemove_clicked();
    void on_tree_itemClicked(QTreeWidgetItem *item, int column);

private:
    void addRow(const QString &name, const QString &path, double interval);
};
