#pragma once
// One identity exchange as the panel harnesses play it, with fixed values:
// the client's exchange secret and both stream hellos' random values. The
// seed writer makes proofs for them (proofFor) and the harnesses check what
// the fuzzer makes of those as the client's channel does (check).

#include <neb/nbcrypt.h>
#include <shared/tqidentity.h>

#include <QByteArray>
#include <QString>

namespace TqlFuzz {

inline QByteArray exchangeSecret()
{
    return QByteArray(NBCrypt::ExchangeKeySize, '\x11');
}
inline QByteArray clientRandom()
{
    return QByteArray(32, '\x22');
}
inline QByteArray serverRandom()
{
    return QByteArray(32, '\x33');
}

// The body of the proof a server of that identity sends.
inline QByteArray proofFor(const QByteArray &identitySeed)
{
    QByteArray body, secret;
    TQIdentity::answer(identitySeed, NBCrypt::exchangePublicKey(exchangeSecret()), serverRandom(),
                       clientRandom(), &body, &secret);
    return body;
}

// The identity a proof body proves (empty: none, with why).
inline QByteArray check(const QByteArray &body, QString *problem)
{
    QByteArray key, secret;
    if (!TQIdentity::check(body, exchangeSecret(), clientRandom(), serverRandom(), &key, &secret, problem))
        return QByteArray();
    if (key.size() != TQIdentity::IdentityKeySize || secret.size() != NBCrypt::ExchangeKeySize)
        abort();
    return key;
}

}  // namespace TqlFuzz
