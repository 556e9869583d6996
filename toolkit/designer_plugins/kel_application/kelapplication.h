#pragma once
// The application framework's windows and views in Qt Designer: the main
// window, the history view and the log view, all containers, so that
// widgets can be dropped into them. The dock widget has a plug-in class of
// its own, which the collection does not list, so Designer offers no dock.

#include <kel/designerwidgetplugin.h>

class EMainWindowPlugin : public DesignerWidgetPlugin
{
public:
    explicit EMainWindowPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class HistoryViewPlugin : public DesignerWidgetPlugin
{
public:
    explicit HistoryViewPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class LogViewPlugin : public DesignerWidgetPlugin
{
public:
    explicit LogViewPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class EDockWidgetPlugin : public DesignerWidgetPlugin
{
public:
    explicit EDockWidgetPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELApplication : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.application")

public:
    explicit KELApplication(QObject *parent = nullptr);
};
