// Cloud relay messages (magic, version, type, length, body) as the relay,
// its clients and registered servers read them from their connections:
// every message at the start of the buffer, then the rest; a Proof body as
// the relay checks it against a challenge; and the whole input as the
// relay's state file.
#include "fuzzcommon.h"
#include <neb/nbvozuz.h>
#include <tql_relay/relay_names.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    QByteArray buffer = input;
    for (;;) {
        quint8 version = 0;
        quint8 type = 0;
        QByteArray body;
        const int used = DOVozuzProtocol::parse(buffer, &version, &type, &body);
        if (used <= 0)
            break;
        if (used > buffer.size() || body.size() > DOVozuzProtocol::MaxBodySize
            || used != DOVozuzProtocol::HeaderSize + body.size())
            abort();
        // A message that was read writes back to the same bytes.
        if (version == DOVozuzProtocol::Version && DOVozuzProtocol::message(type, body) != buffer.left(used))
            abort();
        // A name the relay takes is text: it reads back as the same bytes.
        if (DOVozuzProtocol::isValidName(body) && QString::fromUtf8(body).toUtf8() != body)
            abort();
        if (!body.isEmpty())
            DOVozuzProtocol::statusText(quint8(body.at(0)));
        if (type == DOVozuzProtocol::Proof) {
            QByteArray key;
            const QByteArray challenge(DOVozuzProtocol::ChallengeSize, 'c');
            if (DOVozuzProtocol::checkProof(body, challenge, "house", &key)
                && key.size() != DOVozuzProtocol::KeySize)
                abort();
        }
        buffer.remove(0, used);
    }
    // A state file that reads writes back to names that read the same.
    RelayNames::Map names;
    QString error;
    if (RelayNames::fromText(input, &names, &error)) {
        RelayNames::Map again;
        if (!RelayNames::fromText(RelayNames::toText(names), &again, &error) || again.size() != names.size())
            abort();
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            if (again.value(it.key()).key != it->key || again.value(it.key()).lastClaimed != it->lastClaimed)
                abort();
    } else if (error.isEmpty()) {
        abort();
    }
    return 0;
}
