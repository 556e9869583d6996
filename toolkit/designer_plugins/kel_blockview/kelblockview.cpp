#include "kelblockview.h"

#include <kel/blockview.h>

namespace {

DesignerWidgetPlugin::Description blockView()
{
    DesignerWidgetPlugin::Description d;
    d.name = QStringLiteral("BlockView");
    d.group = QStringLiteral("Display Widgets");
    d.includeFile = QStringLiteral("blockview");
    d.iconPath = QStringLiteral(":/icons/blockview.png");
    d.domXml = DesignerWidgetPlugin::plainTemplate(d.name, QStringLiteral("blockView"));
    return d;
}

}  // namespace

BlockViewPlugin::BlockViewPlugin(QObject *parent)
    : DesignerWidgetPlugin(blockView(), parent)
{}

QWidget *BlockViewPlugin::createWidget(QWidget *parent)
{
    return new BlockView(parent);
}

KELBlockView::KELBlockView(QObject *parent)
    : QObject(parent)
{
    m_widgets << new BlockViewPlugin(this);
}
