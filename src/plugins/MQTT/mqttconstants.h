#pragma once
// Names and limits of the MQTT plug-in library: plug-in names, the
// Zigbee2MQTT bridge's topics and the block property that maps a project
// object to a bridge device.

namespace MQTTConstants {

// Plug-in names (with their kinds, the plug-ins' keys).
inline constexpr char MQTTPluginName[] = "MQTT";
inline constexpr char ZigBee2MQTTScriptName[] = "ZigBee2MQTT";
inline constexpr char ZigBee2MQTTBlockName[] = "ZigBee2MQTT block plugin";
inline constexpr char ZigBee2MQTTPacketName[] = "ZigBee2MQTT packet plugin";

// Broker defaults of both script plug-ins.
inline constexpr int DefaultPort = 1883;
inline constexpr int KeepAliveSeconds = 9;
inline constexpr int ConnectTimeoutSeconds = 3;
inline constexpr int DisconnectTimeoutMs = 10000;
inline constexpr int QoS = 1;

// The Zigbee2MQTT bridge.
inline constexpr char TopicPrefix[] = "zigbee2mqtt/";
inline constexpr char TopicBridgeLog[] = "zigbee2mqtt/bridge/log";
inline constexpr char TopicBridgeDevices[] = "zigbee2mqtt/bridge/config/devices";
inline constexpr char TopicDeviceReports[] = "zigbee2mqtt/+";
inline constexpr char TopicDevicesGet[] = "zigbee2mqtt/bridge/config/devices/get";

// Block property naming the device at the bridge, and the argument values
// of a Zigbee2MQTT command.
inline constexpr char FriendlyName[] = "friendly_name";
inline constexpr char ArgumentPath[] = "path";
inline constexpr char ArgumentBody[] = "body";

}  // namespace MQTTConstants
