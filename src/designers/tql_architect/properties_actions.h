#pragma once
// A plug-in's actions as push buttons, two to a row. The owner says which
// are enabled (checkRequest, asked action by action in check()) and runs
// the one the user clicked (executeAction). Buttons start enabled until the
// next check(). GUI thread only; checkRequest needs a direct connection,
// since check() reads the answer as soon as the signal returns.

#include <shared/tqpluginbase.h>

#include <QList>
#include <QWidget>

class QGridLayout;

class PropertiesActions : public QWidget
{
    Q_OBJECT

public:
    explicit PropertiesActions(QWidget *parent = nullptr);
    ~PropertiesActions() override;

    // Replaces the buttons with one per action, in the list's order.
    void setActions(const QList<TQPluginBase::PluginAction> &actions);
    // Deletes every button and forgets the actions.
    void clear();
    bool isEmpty() const;

    // The button icon of an action's icon kind (none for an unknown kind).
    static QIcon actionIcon(const TQPluginBase::PluginAction &action);

public slots:
    void check();

signals:
    void executeAction(TQPluginBase::PluginAction action);
    // The answer arrives preset to true.
    void checkRequest(TQPluginBase::PluginAction action, bool *enabled);

private slots:
    void pluginAction_triggered();

private:
    QGridLayout *m_layout;
    QList<QWidget *> m_buttons;
    QList<TQPluginBase::PluginAction> m_actions;
};
