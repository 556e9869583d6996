/*
 * Describes two value editors to Qt Designer and creates them on request. Each plug-in passes its
 * description to the base constructor and adds only createWidget; the collection's constructor
 * makes one instance of each and appends it to the inherited m_widgets list.
 */
#include "kelnbqtutils.h"

#include <kel/nbvaluetree_edit.h>
#include <kel/nbvariant_edit.h>

NBValueTreeEditPlugin::NBValueTreeEditPlugin(QObject *parent)
    : DesignerWidgetPlugin(describe(QStringLiteral("NBValueTreeEdit"), QStringLiteral("Editor Widgets"),
                                    QStringLiteral("nbvaluetree_edit"),
                                    QStringLiteral(":/icons/valuetreeeditor.png"),
                                    QStringLiteral("valueTreeEdit")),
                           parent)
{}

QWidget *NBValueTreeEditPlugin::createWidget(QWidget *parent)
{
    return new NBValueTreeEdit(parent);
}

NBVariantEditPlugin::NBVariantEditPlugin(QObject *parent)
    : DesignerWidgetPlugin(describe(QStringLiteral("NBVariantEdit"), QStringLiteral("Input Widgets"),
                                    QStringLiteral("nbvariant_edit"),
                                    QStringLiteral(":/icons/nbvariantedit.png"),
                                    QStringLiteral("nbvariantEdit")),
                           parent)
{}

QWidget *NBVariantEditPlugin::createWidget(QWidget *parent)
{
    return new NBVariantEdit(parent);
}

KELNbQtUtils::KELNbQtUtils(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    // Both plug-ins have the collection as parent. The tree editor comes first in the list and the
    // single value editor second.
    m_widgets << new NBValueTreeEditPlugin(this) << new NBVariantEditPlugin(this);
}
