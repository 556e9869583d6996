#pragma once
// One widget as Qt Designer's widget box offers it: its description (class
// name, group, texts, header, icon and form template) and the widget it
// creates. Each widget's plug-in in the Designer collections of the widget
// libraries derives from this and creates its own class; a plug-in that does
// more when Designer starts it overrides initializeOnce. Header only: it is
// built into the collections, which link Qt Designer, not into this library.
//
// initialize() may come many times: every call marks the plug-in as running
// inside Designer (designMode, so the widgets made from then on are
// previews); the one-time work runs on the first call only.

#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QIcon>
#include <QObject>
#include <QString>

class DesignerWidgetPlugin : public QObject, public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    struct Description
    {
        QString name;         // the widget's class
        QString group;        // widget box group
        QString toolTip;      // also the what's-this text
        QString includeFile;  // header base name, without ".h"
        QString iconPath;     // empty: no icon
        QString domXml;       // form template
        bool container = false;
    };

    DesignerWidgetPlugin(const Description &description, QObject *parent)
        : QObject(parent)
        , m_description(description)
    {}

    QString name() const override { return m_description.name; }
    QString group() const override { return m_description.group; }
    QString toolTip() const override { return m_description.toolTip; }
    QString whatsThis() const override { return m_description.toolTip; }
    QString includeFile() const override { return m_description.includeFile + QLatin1String(".h"); }
    QIcon icon() const override
    {
        return m_description.iconPath.isEmpty() ? QIcon() : QIcon(m_description.iconPath);
    }
    bool isContainer() const override { return m_description.container; }
    bool isInitialized() const override { return initDone; }
    void initialize(QDesignerFormEditorInterface *core) override
    {
        designMode = true;
        if (initDone)
            return;
        initializeOnce(core);
        initDone = true;
    }
    QString domXml() const override { return m_description.domXml; }

    // The template of a widget without children: its element, nothing else.
    static QString plainTemplate(const QString &className, const QString &objectName)
    {
        return QStringLiteral("<widget class=\"%1\" name=\"%2\">\n</widget>\n").arg(className, objectName);
    }

protected:
    virtual void initializeOnce(QDesignerFormEditorInterface *) {}

    bool initDone = false;
    bool designMode = false;  // created widgets are Designer previews

private:
    Description m_description;
};
