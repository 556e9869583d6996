#pragma once
// "Assign command ..." in a panel button's context menu in Qt Designer: the
// handed-over project's object tree, showing commands only; the command
// picked and the values asked for its arguments become the button's
// `command` text, "path.name(value,value)", as one undoable change of the
// form (or directly on a button outside a form).
//
// Argument values: a number written with a decimal comma is stored with a
// point, as the button splits its arguments at every ","; a value that
// still holds ",", "(" or ")" would change the call, so it is refused and
// asked for again. An empty or cancelled answer cancels the assignment.

#include <shared/tqlobject.h>

#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionFactory>

#include <QDialog>
#include <QPointer>

class ObjectTree;
class QAction;
class QDialogButtonBox;
class QVBoxLayout;
class TQLButton;

// One extension per button, made on Designer's first request for it.
class TQLButtonTaskMenuFactory : public QExtensionFactory
{
public:
    explicit TQLButtonTaskMenuFactory(QExtensionManager *parent);

protected:
    QObject *createExtension(QObject *object, const QString &iid, QObject *parent) const override;
};

class TQLButtonMenuExtension : public QDialog, public QDesignerTaskMenuExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)

public:
    // A top-level dialog, gone with the button.
    TQLButtonMenuExtension(TQLButton *button, QObject *parent);

    QAction *preferredEditAction() const override;
    QList<QAction *> taskActions() const override;

    // The value stored for an answer: with a decimal comma made a point when
    // that reads as a number, else as typed.
    static QString argumentValue(const QString &answer);
    // An argument value the button would not read back as one value.
    static bool breaksCall(const QString &value);

private slots:
    void on_treeObjects_commandDoubleClicked(TQL::Command cmd);
    void on_treeObjects_currentCommandChanged(TQL::Command cmd);
    void action_default_triggered();
    void select_ok();

private:
    QVBoxLayout *verticalLayout;
    ObjectTree *treeObjects;
    QDialogButtonBox *buttonBox;
    TQL::Command selectedCommand;
    QPointer<TQLButton> targetButton;
    QAction *assignAction;
};
