#pragma once
// The comparison peer of the panel fan-out: one message published to a real
// MQTT broker (Debian's mosquitto, started privately on a free loopback
// port) and delivered to n subscribers (Eclipse Paho C clients, QoS 0).
//
// Paho's C library reads every client of a process on one thread, so the
// subscribers are spread over several subscriber processes (this program
// started again with --mqtt-subscriber), as the panels are separate
// processes in a plant. Each reports its arrivals with the steady clock,
// which is the same in every process of the machine.

#include <common/mosquittobroker.h>

#include <QString>
#include <QVector>

struct FanoutRound
{
    double toFirstMs = 0;  // publish (or trigger) to the first arrival
    double toLastMs = 0;   // publish (or trigger) to the last arrival
};

// Publishes `rounds` messages one after another, each once every subscriber
// had the previous one. False with the reason when subscribers could not be
// set up or a message did not reach all of them in time.
bool mqttFanout(const QString &program, int port, int subscribers, int rounds, QVector<FanoutRound> *out,
                QString *error);

// n subscribers connected and idle (their keep-alive is 60 s) for windowMs:
// the broker's processor time over that window, in seconds.
bool mqttIdle(const QString &program, int port, qint64 brokerPid, int subscribers, int windowMs,
              double *seconds, QString *error);

// The subscriber process: `count` clients on the broker at `port`; writes
// "ready" once all are subscribed, then "<round> <ns>" per arrival, until
// its standard input closes.
int mqttSubscriberMain(int port, int count, const QString &topic);
