#pragma once
// What the block and bus properties dialogs share: a modal run whose result
// is 1 when it was accepted or when the item changed during it (Apply, a
// reset, a plug-in action), the button box's reset and apply roles, and how
// a plug-in action's flags are carried out around the action. The dialogs
// say how their item is loaded, saved, forgotten and handed to its plug-in.

#include <shared/tqpluginbase.h>

#include <QDialog>

class QAbstractButton;

class SchemeItemDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SchemeItemDialog(QWidget *parent = nullptr);

public slots:
    // OK: save, forget the item, accept.
    void accept() override;
    // Cancel or closing the window: forget the item; what was applied stays.
    void reject() override;

protected:
    // Loads the shown item and runs the dialog.
    int runModal();
    // Whether an item is shown; every slot does nothing without one.
    virtual bool hasItem() const = 0;
    virtual void load() = 0;
    // Writes the edits into the item; the dialog then counts it changed.
    virtual void save() = 0;
    virtual void forget() = 0;
    virtual void runPluginAction(const TQPluginBase::PluginAction &action) = 0;
    void markChanged() { m_changed = true; }

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);
    void on_actions__executeAction(TQPluginBase::PluginAction action);

private:
    bool m_changed = false;  // the item was changed during this run
};
