/*
 * Describes the block view widget to Qt Designer and makes one whenever createWidget is called;
 * the collection's constructor puts the single plug-in into the inherited m_widgets list.
 */
#include "kelblockview.h"

#include <kel/blockview.h>

BlockViewPlugin::BlockViewPlugin(QObject *parent)
    : DesignerWidgetPlugin(describe(QStringLiteral("BlockView"), QStringLiteral("Display Widgets"),
                                    QStringLiteral("blockview"), QStringLiteral(":/icons/blockview.png"),
                                    QStringLiteral("blockView")),
                           parent)
{}

QWidget *BlockViewPlugin::createWidget(QWidget *parent)
{
    return new BlockView(parent);
}

KELBlockView::KELBlockView(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    m_widgets << new BlockViewPlugin(this);
}
