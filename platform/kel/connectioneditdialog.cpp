/*
 * Shows a builder's model in a form and writes the form back on acceptance. Setters change the
 * builder first and then call refresh(), which rebuilds the form from it. User edits stay in the
 * table until accept() has run checkForm(), after which applyForm() rebuilds the model. Each row
 * remembers the name its device had in the model, which is how filters are carried across renames
 * and removals.
 */
#include "connectioneditdialog.h"

#include <neb/nbiodevice.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The name a device had in the model, so that filters follow a rename.
constexpr int OriginalNameRole = Qt::UserRole + 1;

QToolButton *toolButton(QWidget *parent, const QString &text, const QIcon &icon, const QString &name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setToolTip(text);
    b->setAutoRaise(true);
    return b;
}

// A cell without an item reads as empty text. Checking and applying both go through here, so they
// see the same trimmed value.
QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

}  // namespace

ConnectionEditDialog::ConnectionEditDialog(QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this))
    , m_devices(new QTableWidget(0, 2, this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("ConnectionEditDialog"));
    setWindowTitle(tr("Connection editor"));
    setModal(true);
    resize(560, 360);

    m_name->setObjectName(QStringLiteral("lineName"));
    m_name->setPlaceholderText(NBConnection::defaultName());
    m_devices->setObjectName(QStringLiteral("tableDevices"));
    m_devices->setHorizontalHeaderLabels({tr("Device"), tr("Path")});
    m_devices->horizontalHeader()->setStretchLastSection(true);
    m_devices->verticalHeader()->hide();
    m_devices->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_devices->setSelectionMode(QAbstractItemView::SingleSelection);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));

    QStyle *s = style();
    m_add = toolButton(this, tr("Add device"), s->standardIcon(QStyle::SP_FileDialogNewFolder),
                       QStringLiteral("buttonAdd"));
    m_remove = toolButton(this, tr("Remove device"), s->standardIcon(QStyle::SP_TrashIcon),
                          QStringLiteral("buttonRemove"));

    auto *form = new QFormLayout;
    form->addRow(tr("Connection name:"), m_name);
    auto *tools = new QVBoxLayout;
    tools->setSpacing(0);
    tools->addWidget(m_add);
    tools->addWidget(m_remove);
    tools->addStretch();
    auto *table = new QHBoxLayout;
    table->addWidget(m_devices, 1);
    table->addLayout(tools);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(table, 1);
    layout->addWidget(m_buttons);

    connect(m_add, &QToolButton::clicked, this, &ConnectionEditDialog::addRow);
    connect(m_remove, &QToolButton::clicked, this, &ConnectionEditDialog::removeRow);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ConnectionEditDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ConnectionEditDialog::reject);
    // The remove button follows the current row; the row is -1 when the table has no current cell.
    connect(m_devices, &QTableWidget::currentCellChanged, this,
            [this](int row) { m_remove->setEnabled(row >= 0); });
    refresh();
}

bool ConnectionEditDialog::setModel(const QByteArray &model)
{
    const bool ok = m_edit.setModel(model);
    // Runs after a failure as well, so the form shows what the builder now holds and not the
    // previous model.
    refresh();
    return ok;
}

void ConnectionEditDialog::setName(const QString &name)
{
    m_edit.setName(name);
    refresh();
}

void ConnectionEditDialog::addDevice(const QString &name, const QString &fullPath)
{
    m_edit.addDevice(name, fullPath);
    refresh();
}

// Rebuilds every row from the builder, which drops unaccepted edits and sets each remembered name
// to the device's present one.
void ConnectionEditDialog::refresh()
{
    m_name->setText(m_edit.name());
    m_devices->setRowCount(0);
    for (const NBConnectionModel::Device &d : m_edit.devices())
        appendRow(d.name, d.fullPath, d.name);
    m_remove->setEnabled(false);
}

// Puts an item in both cells, which applyForm() relies on when it reads the data of column 0
// directly. An empty originalName marks a row that is not in the model yet.
int ConnectionEditDialog::appendRow(const QString &name, const QString &fullPath, const QString &originalName)
{
    const int row = m_devices->rowCount();
    m_devices->insertRow(row);
    auto *nameItem = new QTableWidgetItem(name);
    nameItem->setData(OriginalNameRole, originalName);
    m_devices->setItem(row, 0, nameItem);
    m_devices->setItem(row, 1, new QTableWidgetItem(fullPath));
    return row;
}

void ConnectionEditDialog::addRow()
{
    QSet<QString> taken;
    for (int r = 0; r < m_devices->rowCount(); ++r)
        taken.insert(cellText(m_devices, r, 0));
    // The search starts at the row count and goes up to a free name. With rows dev0 and dev2 it
    // starts at 2, finds dev2 taken and uses dev3.
    int n = m_devices->rowCount();
    while (taken.contains(QStringLiteral("dev%1").arg(n)))
        ++n;
    const int row = appendRow(QStringLiteral("dev%1").arg(n), QString(), QString());
    // The name is already filled in, so editing starts in the path cell.
    m_devices->setCurrentCell(row, 1);
    m_devices->editItem(m_devices->item(row, 1));
}

void ConnectionEditDialog::removeRow()
{
    const int row = m_devices->currentRow();
    if (row >= 0)
        m_devices->removeRow(row);
}

// Returns the first fault as a message, or an empty string when there is none. *row and *column
// are set ahead of each check, so on a fault they point at the cell to correct. With no rows they
// keep the caller's values.
QString ConnectionEditDialog::checkForm(int *row, int *column) const
{
    QSet<QString> names;
    for (int r = 0; r < m_devices->rowCount(); ++r) {
        *row = r;
        *column = 0;
        const QString name = cellText(m_devices, r, 0);
        if (name.isEmpty())
            return tr("Device %1 has no name.").arg(r + 1);
        // The comparison is between trimmed names and is case-sensitive. Two equal names would
        // merge in addDevice(), and the later path would win.
        if (names.contains(name))
            return tr("The device name \"%1\" is given twice.").arg(name);
        names.insert(name);
        *column = 1;
        QString prefix, fields;
        if (!NBIODevice::splitFullPath(cellText(m_devices, r, 1), &prefix, &fields))
            return tr("The path of device \"%1\" is not a device path (kind://settings).").arg(name);
    }
    return QString();
}

// Replaces the builder's model with the form's content. The form must have passed checkForm()
// first.
void ConnectionEditDialog::applyForm()
{
    // Filters name the devices they read; they follow a rename and lose a
    // device that is gone, so the accepted model never names a missing one.
    QHash<QString, QString> renamed;
    QVector<NBConnectionModel::Device> devices;
    for (int r = 0; r < m_devices->rowCount(); ++r) {
        const QString name = cellText(m_devices, r, 0);
        const QString original = m_devices->item(r, 0)->data(OriginalNameRole).toString();
        // New rows have no former name and get no entry. A device removed and added again under
        // the same name is therefore a new one, and filters drop the old reference.
        if (!original.isEmpty())
            renamed.insert(original, name);
        devices.append({name, NBIODevice::normalizeFullPath(cellText(m_devices, r, 1))});
    }
    // Copied before clear(), which empties the filters along with the devices.
    const QVector<NBConnectionModel::Filter> filters = m_edit.filters();
    m_edit.clear();
    m_edit.setName(m_name->text().trimmed());
    for (const NBConnectionModel::Device &d : devices)
        m_edit.addDevice(d.name, d.fullPath);
    for (NBConnectionModel::Filter filter : filters) {
        QStringList kept;
        // Looking up former names in one map lets two devices swap names: with a now b and b now
        // a, a filter on a, b ends up on b, a. A name without an entry is left out.
        for (const QString &device : filter.devices)
            if (renamed.contains(device))
                kept.append(renamed.value(device));
        filter.devices = kept;
        m_edit.addFilter(filter);
    }
}

void ConnectionEditDialog::accept()
{
    int row = -1;
    int column = 0;
    const QString fault = checkForm(&row, &column);
    if (!fault.isEmpty()) {
        // Selects the faulty cell before the warning, so it is current once the box closes.
        m_devices->setCurrentCell(row, column);
        QMessageBox::warning(this, windowTitle(), fault);
        return;
    }
    applyForm();
    // Reloads the rows so that the remembered names are the accepted ones. Without this, a rename
    // in the next run would be looked up under an outdated name.
    refresh();
    QDialog::accept();
}

void ConnectionEditDialog::reject()
{
    // The builder was not touched by the edits, so reloading from it is enough to undo them.
    refresh();
    QDialog::reject();
}
