#pragma once
// Small helpers the server's units share: texts that came from peers made
// fit for a log line, spans of time for one, secrets compared in constant
// time, and packets built from an id and one record.

#include <neb/nbbinarystream.h>
#include <neb/nbbytearray.h>
#include <shared/tqprotocol.h>

#include <QString>

namespace ServerHelpers {

// Characters of a peer's text that the server keeps or logs.
constexpr int PeerTextLimit = 255;

// A text that came from a peer (host names, relay addresses), fit for a
// log line: control characters replaced, at most PeerTextLimit characters.
QString printable(const QString &peerText);

// A span of time for a log line: "12.3 s", "4 min 5 s", "3 h 12 min",
// "2 d 5 h".
QString durationText(qint64 ms);

// Compares two texts in a time that does not depend on where they differ.
bool sameSecret(const QString &a, const QString &b);

// A complete packet: the header of id followed by body as the binary
// stream writes it.
template <class Id, class T>
NBByteArray packetWith(Id id, const T &body)
{
    NBBinaryStream<> s;
    s << body;
    return TQNetworkTypes::makeHeader(id) + s.data();
}

}  // namespace ServerHelpers
