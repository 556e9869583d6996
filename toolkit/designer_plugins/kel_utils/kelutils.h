#pragma once
// The toolkit's utilities library has no widget of its own; its collection
// is kept so that Designer finds one plug-in per toolkit library.

#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QList>
#include <QObject>

class KELUtils : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.utils")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit KELUtils(QObject *parent = nullptr)
        : QObject(parent)
    {}
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return {}; }
};
