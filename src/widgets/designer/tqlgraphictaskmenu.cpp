/*
 * Lets the user choose which variables a plot shows and under which titles. The factory gives
 * Designer a dialog for each plot, and the dialog's action refills the list from the plot's
 * current assignment before opening it. While it is open, two slots on the tree control editing
 * and checking. On OK the checked rows are read back and written to the plot.
 */
#include "tqlgraphictaskmenu.h"

#include "formproperty.h"
#include "ui_tqlgraphicmenuextension.h"

#include <shared/tqruntime.h>
#include <widgets/tqlgraphic.h>

#include <QAction>

TQLGraphicTaskMenuFactory::TQLGraphicTaskMenuFactory(QExtensionManager *parent)
    : QExtensionFactory(parent)
{}

QObject *TQLGraphicTaskMenuFactory::createExtension(QObject *object, const QString &iid,
                                                    QObject *parent) const
{
    if (iid != QLatin1String(Q_TYPEID(QDesignerTaskMenuExtension)))
        return nullptr;
    if (auto *graphic = qobject_cast<TQLGraphic *>(object))
        return new TQLGraphicMenuExtension(graphic, parent);
    return nullptr;
}

TQLGraphicMenuExtension::TQLGraphicMenuExtension(TQLGraphic *graphic, QObject *)
    : QDialog(nullptr)
    , ui(new Ui_TQLGraphicMenuExtension)
    , targetGraphic(graphic)
{
    // The generated setupUi also connects the on_treeVars_ slots by name, so they have no connect
    // line here.
    ui->setupUi(this);
    assignAction = new QAction(QStringLiteral("Assign variables ..."), this);
    connect(assignAction, &QAction::triggered, this, &TQLGraphicMenuExtension::action_default_triggered);
    connect(this, &QDialog::accepted, this, &TQLGraphicMenuExtension::select_ok);
    // Designer's factory forgets the extension with the plot; the dialog has
    // no parent to take it along, so it goes by itself.
    connect(graphic, &QObject::destroyed, this, &QObject::deleteLater);
}

TQLGraphicMenuExtension::~TQLGraphicMenuExtension()
{
    // Frees only the generated holder of pointers; the widgets are children of the dialog and go
    // with it.
    delete ui;
}

QAction *TQLGraphicMenuExtension::preferredEditAction() const
{
    return assignAction;
}

QList<QAction *> TQLGraphicMenuExtension::taskActions() const
{
    return {assignAction};
}

void TQLGraphicMenuExtension::on_treeVars_itemClicked(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    // The editable flag belongs to the whole row, not to a cell. It is switched by the column
    // clicked, so that the title can be edited but the name cannot.
    if (column == 1)
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    else
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

void TQLGraphicMenuExtension::on_treeVars_itemChanged(QTreeWidgetItem *item, int column)
{
    // Setting the check mark raises this signal again for column 0, where the column test ends it.
    if (item && column == 1)
        item->setCheckState(0, Qt::Checked);  // a title given means the variable is wanted
}

void TQLGraphicMenuExtension::addItem(const QString &name, const QString &text, const QString &title,
                                      bool checked)
{
    auto *item = new QTreeWidgetItem;
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // The bare name is kept beside the shown text, which may have more in it, since select_ok
    // needs the name alone.
    item->setData(0, Qt::UserRole, name);
    item->setText(0, text);
    item->setText(1, title);
    ui->treeVars->addTopLevelItem(item);
}

void TQLGraphicMenuExtension::action_default_triggered()
{
    if (!targetGraphic)
        return;
    const QMap<QString, QString> assigned = targetGraphic->variablesMap();
    const QList<TQL::ScriptVariable> &variables = TQRuntime::instance()->variables;
    // Keeps the tree's slots quiet during the refill, so that on_treeVars_itemChanged cannot check
    // rows that addItem left unchecked.
    ui->treeVars->blockSignals(true);
    ui->treeVars->clear();
    for (const TQL::ScriptVariable &v : variables) {
        // An assigned variable with an empty title is still checked, but is offered its display
        // name as the title.
        const QString title = assigned.value(v.name);
        addItem(v.name, QStringLiteral("%1 (%2)").arg(v.name, v.storeText),
                title.isEmpty() ? v.displayName : title, assigned.contains(v.name));
    }
    if (variables.isEmpty()) {
        for (const QString &entry : targetGraphic->variables()) {
            // "temp=Boiler" gives "temp"; an entry without "=" is taken whole as the name.
            const QString name = entry.section(QLatin1Char('='), 0, 0).trimmed();
            addItem(name, name, assigned.value(name), true);
        }
    }
    ui->treeVars->blockSignals(false);
    exec();
}

void TQLGraphicMenuExtension::select_ok()
{
    // A checked row "temp" titled "Boiler" gives "temp=Boiler". With nothing checked the list is
    // empty, and that clears the assignment.
    QStringList entries;
    for (int i = 0; i < ui->treeVars->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ui->treeVars->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            entries << item->data(0, Qt::UserRole).toString() + QLatin1Char('=') + item->text(1);
    }
    if (!targetGraphic)
        return;
    if (!FormProperty::set(targetGraphic, QStringLiteral("variables"), entries))
        targetGraphic->setVariables(entries);
}
