#pragma once
// The peer of the sessions benchmark: mosquitto with clients that come and
// go as the server's panels do (connect, subscribe to the retained "form",
// take it, disconnect), and the broker's own count of its heap ($SYS
// heap/current, published every second with sys_interval 1). The clients
// speak the few MQTT 3.1.1 packets they need themselves.

#include <QString>

// Runs `count` sessions against the broker on 127.0.0.1:port, each taking
// a retained message of formBytes bytes; false with the reason in *error.
bool mqttSessions(int port, int count, int formBytes, QString *error);
// The broker's heap in bytes by its own books, -1 when it says nothing
// within 5 s.
qint64 mqttHeapBytes(int port);
