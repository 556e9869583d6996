/*
 * Copies the identity, vendor, group, flag and plug-in fields of a type into the map that feeds
 * the placeholders of its drawing. The map is a snapshot: a field changed later shows there only
 * after another prepare().
 */
#include "blocktype.h"

void BlockType::prepare()
{
    // insert() replaces the value under an existing key, so a repeated call refreshes these
    // entries.
    text_variables.insert(QStringLiteral("block_id"), id);
    text_variables.insert(QStringLiteral("block_name"), name);
    text_variables.insert(QStringLiteral("block_desc"), description);
    text_variables.insert(QStringLiteral("vendor_id"), vendor_id);
    text_variables.insert(QStringLiteral("vendor_name"), vendor_name);
    text_variables.insert(QStringLiteral("vendor_desc"), vendor_desc);
    text_variables.insert(QStringLiteral("group_id"), group_id);
    text_variables.insert(QStringLiteral("group_name"), group_name);
    text_variables.insert(QStringLiteral("group_desc"), group_desc);
    text_variables.insert(QStringLiteral("block_flags"), flags);
    text_variables.insert(QStringLiteral("block_plugin"), block_plugin);
    text_variables.insert(QStringLiteral("script_plugin"), script_plugin);
    text_variables.insert(QStringLiteral("gateway_plugin"), gateway_plugin);
    text_variables.insert(QStringLiteral("packet_plugin"), packet_plugin);
}
