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
#include <QList>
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
    // A widget without tool tip that is no container, with the plain
    // template unless another is given.
    static Description describe(const QString &name, const QString &group, const QString &header,
                                const QString &iconPath, const QString &objectName,
                                const QString &domXml = QString())
    {
        Description d;
        d.name = name;
        d.group = group;
        d.includeFile = header;
        d.iconPath = iconPath;
        d.domXml = domXml.isEmpty() ? plainTemplate(name, objectName) : domXml;
        return d;
    }

protected:
    virtual void initializeOnce(QDesignerFormEditorInterface *) {}

    bool initDone = false;
    bool designMode = false;  // created widgets are Designer previews

private:
    Description m_description;
};

// A library's collection: Designer loads it as the library's one plug-in
// and takes the widget plug-ins from it. Each library derives its own,
// which carries the library's metadata and fills the list in its
// constructor, with itself as the plug-ins' parent.
class DesignerWidgetCollection : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit DesignerWidgetCollection(QObject *parent)
        : QObject(parent)
    {}

    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

protected:
    QList<QDesignerCustomWidgetInterface *> m_widgets;  // in widget box order
};
