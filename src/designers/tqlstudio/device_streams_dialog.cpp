/*
 * Shows device streams as table rows and turns the rows back into parameters. The table itself is
 * the state: setDeviceStreams() fills it, the user edits it and deviceStreams() reads it. exec()
 * builds the add menu against the rows present, so the streams are to be set before it runs.
 * Adding or removing a row calls checkAddMenu(), which offers just the devices that have no row
 * yet.
 */
#include "device_streams_dialog.h"

#include <shared/tqruntime.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const char NameProperty[] = "__name__";

QString devicePath(const QString &name)
{
    // A stream may name a device that the connection does not have; its row then shows an empty
    // path.
    const NBIODevice *device = TQRuntime::instance()->connection.deviceByName(name);
    return device ? device->constructFullPath() : QString();
}
}  // namespace

DeviceStreamsDialog::DeviceStreamsDialog(QWidget *parent)
    : QDialog(parent)
    , buttonAdd(new QToolButton(this))
    , buttonRemove(new QToolButton(this))
    , tree(new QTreeWidget(this))
    , addMenu(new QMenu(this))
{
    setWindowTitle(tr("Device streams"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tql-devbench.png")));
    buttonAdd->setObjectName(QStringLiteral("buttonAdd"));
    buttonAdd->setIcon(QIcon(QStringLiteral(":/icons/list-add.png")));
    buttonAdd->setPopupMode(QToolButton::InstantPopup);
    buttonAdd->setMenu(addMenu);
    buttonRemove->setObjectName(QStringLiteral("buttonRemove"));
    buttonRemove->setIcon(QIcon(QStringLiteral(":/icons/edit-delete.png")));
    tree->setObjectName(QStringLiteral("tree"));
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setHeaderLabels({tr("Device"), tr("Path"), tr("Send interval, ms")});
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(buttonAdd);
    row->addWidget(buttonRemove);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(tree);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connects the on_... slots by object name, so the children must have been named before this
    // call.
    QMetaObject::connectSlotsByName(this);
}

void DeviceStreamsDialog::addRow(const QString &name, const QString &path, double interval)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setText(1, path);
    // Six significant digits: 20.0 shows as 20 and 33.3333333 as 33.3333, which is also what
    // deviceStreams() reads back.
    item->setText(2, QString::number(interval, 'g', 6));
    tree->addTopLevelItem(item);
}

void DeviceStreamsDialog::setDeviceStreams(const QVector<TQL::DeviceParameters> &streams)
{
    tree->clear();
    for (const TQL::DeviceParameters &p : streams)
        addRow(p.name, devicePath(p.name), p.interval);
}

QVector<TQL::DeviceParameters> DeviceStreamsDialog::deviceStreams() const
{
    QVector<TQL::DeviceParameters> streams;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = tree->topLevelItem(i);
        TQL::DeviceParameters p;
        p.name = item->text(0);
        // No column shows this flag: a stream that is listed is an enabled one.
        p.enabled = true;
        bool ok = false;
        // Text such as "abc" fails to convert and "-5" is not positive; both end as 20.
        const double interval = item->text(2).toDouble(&ok);
        // An interval that is no positive number would make a busy send
        // timer: such a stream keeps the default pace.
        p.interval = ok && interval > 0 ? interval : DefaultInterval;
        streams.append(p);
    }
    return streams;
}

int DeviceStreamsDialog::exec()
{
    createAddMenu();
    return QDialog::exec();
}

void DeviceStreamsDialog::createAddMenu()
{
    // actions() returns a copy of the list, so the loop is not disturbed when deleted actions
    // leave the menu.
    qDeleteAll(addMenu->actions());
    // This entry must stay first: checkAddMenu() takes the first action for the placeholder and
    // the rest for devices.
    addMenu->addAction(tr("No devices"))->setEnabled(false);
    const NBConnection &connection = TQRuntime::instance()->connection;
    for (NBIODevice *device : connection.boundedDevices()) {
        const QStringList names = connection.deviceNames(device);
        if (names.isEmpty())
            continue;
        const QString name = names.first();
        const QString path = device->constructFullPath();
        QAction *action = addMenu->addAction(QStringLiteral("%1 (%2)").arg(name, path));
        action->setProperty(NameProperty, name);
        connect(action, &QAction::triggered, this, [this, name, path] {
            addRow(name, path, DefaultInterval);
            checkAddMenu();
        });
    }
    checkAddMenu();
}

void DeviceStreamsDialog::checkAddMenu()
{
    const QList<QAction *> actions = addMenu->actions();
    if (actions.isEmpty())
        return;
    QSet<QString> used;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        used.insert(tree->topLevelItem(i)->text(0));
    bool anyShown = false;
    // With devices A and B and a row for A, just B is shown; once B has a row too, the disabled
    // placeholder appears instead.
    for (QAction *action : actions.mid(1)) {
        const bool show = !used.contains(action->property(NameProperty).toString());
        action->setVisible(show);
        anyShown = anyShown || show;
    }
    actions.first()->setVisible(!anyShown);
}

void DeviceStreamsDialog::on_buttonRemove_clicked()
{
    // Deleting an item also takes it out of the tree. The rows have no child items, so none is
    // deleted twice.
    qDeleteAll(tree->selectedItems());
    checkAddMenu();
}

// Flags belong to the whole row, not to a cell, so the clicked column decides: a click on the
// interval makes the row editable, a click on the name or path takes that back.
void DeviceStreamsDialog::on_tree_itemClicked(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    if (column == 2)
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    else
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}
