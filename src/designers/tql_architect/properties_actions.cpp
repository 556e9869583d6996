/*
 * Turns a list of plug-in actions into a grid of buttons and ties the two together by the action's
 * name, which each button carries as a dynamic property. setActions() builds the buttons, check()
 * asks the owner about each action and sets the button's state, and a click is looked up by name
 * and sent out as executeAction(). m_buttons and m_actions are filled and emptied together.
 */
#include "properties_actions.h"

#include "architect_resources.h"

#include <QGridLayout>
#include <QHash>
#include <QPushButton>

namespace {
// setActions() writes this property; check() and the click slot read it back.
const char ActionNameProperty[] = "action_name";
}

PropertiesActions::PropertiesActions(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QGridLayout)
{
    initArchitectResources();
    m_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_layout);
}

PropertiesActions::~PropertiesActions()
{
    clear();
}

QIcon PropertiesActions::actionIcon(const TQPluginBase::PluginAction &action)
{
    switch (action.icon) {
    case TQPluginBase::EditIcon:
        return QIcon(QStringLiteral(":/icons/document-edit.png"));
    case TQPluginBase::ConfigureIcon:
        return QIcon(QStringLiteral(":/icons/configure.png"));
    case TQPluginBase::RunIcon:
        return QIcon(QStringLiteral(":/icons/quickopen.png"));
    case TQPluginBase::BurnIcon:
        return QIcon(QStringLiteral(":/icons/run-build-install-root.png"));
    case TQPluginBase::CustomIcon:
        return action.customIcon;
    default:
        return QIcon();
    }
}

void PropertiesActions::setActions(const QList<TQPluginBase::PluginAction> &actions)
{
    clear();
    m_actions = actions;
    for (int i = 0; i < m_actions.size(); ++i) {
        const TQPluginBase::PluginAction &action = m_actions.at(i);
        auto *button = new QPushButton(actionIcon(action), action.text);
        button->setProperty(ActionNameProperty, action.name);
        button->setToolTip(action.tooltip);
        connect(button, &QPushButton::clicked, this, &PropertiesActions::pluginAction_triggered);
        m_buttons.append(button);
        // Filled row by row: action 0 goes to row 0, column 0, action 1 to row 0, column 1, action
        // 2 to row 1, column 0.
        m_layout->addWidget(button, i / 2, i % 2);
    }
}

void PropertiesActions::clear()
{
    // A deleted widget also leaves its layout, so isEmpty(), which counts layout items, is true
    // again afterwards.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_actions.clear();
}

bool PropertiesActions::isEmpty() const
{
    return m_layout->count() == 0;
}

void PropertiesActions::check()
{
    // Two actions of one name share the later button.
    QHash<QString, QWidget *> byName;
    for (QWidget *button : qAsConst(m_buttons))
        byName.insert(button->property(ActionNameProperty).toString(), button);
    for (const TQPluginBase::PluginAction &action : qAsConst(m_actions)) {
        QWidget *button = byName.value(action.name);
        if (!button)
            continue;
        // Without a connected slot, or with one that leaves the value alone, the button ends up
        // enabled.
        bool enabled = true;
        emit checkRequest(action, &enabled);
        button->setEnabled(enabled);
    }
}

void PropertiesActions::pluginAction_triggered()
{
    const QObject *button = sender();
    if (!button)
        return;
    const QString name = button->property(ActionNameProperty).toString();
    if (name.isEmpty())
        return;
    for (const TQPluginBase::PluginAction &action : qAsConst(m_actions))
        if (action.name == name) {
            // The slot may call setActions() and so replace the list walked here; returning at
            // once keeps the loop from touching it again.
            emit executeAction(action);
            return;
        }
}
