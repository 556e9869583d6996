#pragma once
// Device type record of the device database: identity, vendor and group,
// the plug-ins that serve it, the default properties of its blocks and pins,
// the device's object template, its flags and its drawing. A plain value
// type; block plug-ins return these from createBlockTypes. Its stored form
// belongs to the system designer's device database.

#include "tqlobject.h"
#include <kel/propertystorage.h>
#include <shared/tql_shared_export.h>

#include <QByteArray>
#include <QColor>
#include <QMap>
#include <QString>
#include <QVariant>

class TQL_SHARED_EXPORT BlockType
{
public:
    int id = 0;
    QString name;
    QString description;
    int vendor_id = 0;
    QString vendor_name;
    QString vendor_desc;
    int group_id = 0;
    QString group_name;
    QString group_desc;
    QString block_plugin;
    QString script_plugin;
    QString gateway_plugin;
    QString packet_plugin;
    PropertyStorage properties;  // defaults of every block of this type
    // Per pin, keyed by the pin's name in the block model; "__bus__" and
    // "__plugin__" name the pin's bus type and packet plug-in.
    QMap<QString, PropertyStorage> pins_properties;
    TQL::Object object;      // the device's object template
    unsigned int flags = 0;  // TQL::BlockFlag bits
    double width = 120.0;
    double height = 160.0;
    double pins_margin = 20.0;
    QColor color = QColor(Qt::lightGray);
    QByteArray model;  // the block drawing in the block view's model format
    // Values of the "%name" placeholders in the texts of the block drawing,
    // by name; filled by prepare(), never stored.
    QMap<QString, QVariant> text_variables;

    // Sets the 14 variables that stand for the type's own fields
    // ("block_id", "block_name", ... "packet_plugin") from their current
    // values; other entries stay. The vendor and group texts must be
    // current first.
    void prepare();
};
