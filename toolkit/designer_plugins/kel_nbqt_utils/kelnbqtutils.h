#pragma once
// The platform value editors in Qt Designer: the value tree editor and the
// editor of one variant.

#include <kel/designerwidgetplugin.h>

class NBValueTreeEditPlugin : public DesignerWidgetPlugin
{
public:
    explicit NBValueTreeEditPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class NBVariantEditPlugin : public DesignerWidgetPlugin
{
public:
    explicit NBVariantEditPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELNbQtUtils : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.nbqt_utils")

public:
    explicit KELNbQtUtils(QObject *parent = nullptr);
};
