#pragma once
// What a broker takes as a topic filter (subscribe, unsubscribe) or a topic
// name (publish), checked before anything is sent: a broker drops the
// whole connection of a client that sends it an empty or otherwise
// malformed filter or topic, and with it every subscription of the
// script. The library's own checks let some of these through (an empty
// filter, a filter deeper than the broker takes, a zero character that
// ends its C string early) and name others wrongly (a tab is "Malformed
// UTF-8"); these texts say what is wrong, for the log lines.
//
// Plain functions of their arguments: any thread.

#include <QString>

class MQTTTopic
{
public:
    // An MQTT string is at most 65,535 bytes of UTF-8.
    static constexpr int MaxBytes = 65535;
    // mosquitto drops the client that sends a topic or filter with more
    // "/" than this (201 levels).
    static constexpr int MaxSeparators = 200;
    // Characters of a topic shown in a log line; a longer one is cut.
    static constexpr int ShownCharacters = 60;

    // Why a broker would refuse the filter ("it is empty", "\"+\" must
    // fill a level alone", ...); empty when it takes it.
    static QString filterFault(const QString &filter);
    // The same for a topic to publish to: no wildcards at all.
    static QString nameFault(const QString &topic);
    // The topic for a log line: in double quotes, control characters and
    // what is no valid text written as escapes, cut after ShownCharacters
    // with its full length said.
    static QString readable(const QString &topic);
};
