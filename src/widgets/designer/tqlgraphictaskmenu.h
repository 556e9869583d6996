#pragma once
// "Assign variables ..." in a panel plot's context menu in Qt Designer: the
// handed-over project's variables, each with a check box and an editable
// title; the checked ones, in the project's order, become the plot's
// `variables` ("name=title") as one undoable change of the form. The list
// is made afresh from the project and the plot at every opening.
//
// Without project variables (Designer started without a hand-off) the
// plot's own entries are listed, checked, so OK keeps them instead of
// erasing the plot's assignment.

#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionFactory>

#include <QDialog>
#include <QPointer>

class QAction;
class QTreeWidgetItem;
class TQLGraphic;
class Ui_TQLGraphicMenuExtension;

// One extension per plot, made on Designer's first request for it.
class TQLGraphicTaskMenuFactory : public QExtensionFactory
{
public:
    explicit TQLGraphicTaskMenuFactory(QExtensionManager *parent);

protected:
    QObject *createExtension(QObject *object, const QString &iid, QObject *parent) const override;
};

class TQLGraphicMenuExtension : public QDialog, public QDesignerTaskMenuExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)

public:
    // A top-level dialog, gone with the plot.
    TQLGraphicMenuExtension(TQLGraphic *graphic, QObject *parent);
    ~TQLGraphicMenuExtension() override;

    QAction *preferredEditAction() const override;
    QList<QAction *> taskActions() const override;

private slots:
    void on_treeVars_itemClicked(QTreeWidgetItem *item, int column);
    void on_treeVars_itemChanged(QTreeWidgetItem *item, int column);
    void action_default_triggered();
    void select_ok();

private:
    void addItem(const QString &name, const QString &text, const QString &title, bool checked);

    Ui_TQLGraphicMenuExtension *ui;
    QPointer<TQLGraphic> targetGraphic;
    QAction *assignAction;
};
