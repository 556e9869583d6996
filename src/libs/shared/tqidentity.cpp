/*
 * Builds and checks the signed answer that ties a server's identity key to one connection, and
 * derives the secret for both ends. answer() runs at the server and check() at the client; each
 * rebuilds signedText() from its own view of the connection, so the signature holds only when both
 * views agree. Mind the argument order: answer() takes the server's random value first, check()
 * the client's, and the compiler cannot notice a swap.
 */
#include "tqidentity.h"

#include <neb/nbcrypt.h>

namespace TQIdentity {

QByteArray signedText(const QByteArray &serverRandom, const QByteArray &clientRandom,
                      const QByteArray &clientExchange, const QByteArray &serverExchange,
                      const QByteArray &identityKey)
{
    // The fields carry no lengths, so their order and sizes alone define the text. Both ends must
    // build identical bytes.
    return QByteArrayLiteral("TQL server identity 1") + char(0) + serverRandom + clientRandom + clientExchange
           + serverExchange + identityKey;
}

QByteArray writeProof(const Proof &proof)
{
    // A part of the wrong size gives an empty body, which answer() reports as false.
    if (proof.identityKey.size() != IdentityKeySize || proof.exchangeKey.size() != ExchangeKeySize
        || proof.signature.size() != SignatureSize)
        return QByteArray();
    return char(ProofVersion) + proof.identityKey + proof.exchangeKey + proof.signature;
}

bool readProof(const QByteArray &body, Proof *proof)
{
    // The size test comes first, so at(0) and the slices at offsets 1, 33 and 65 lie within the
    // 129 bytes.
    if (body.size() != ProofSize || quint8(body.at(0)) != ProofVersion)
        return false;
    proof->identityKey = body.mid(1, IdentityKeySize);
    proof->exchangeKey = body.mid(1 + IdentityKeySize, ExchangeKeySize);
    proof->signature = body.mid(1 + IdentityKeySize + ExchangeKeySize, SignatureSize);
    return true;
}

bool answer(const QByteArray &identitySeed, const QByteArray &request, const QByteArray &serverRandom,
            const QByteArray &clientRandom, QByteArray *proofBody, QByteArray *secret)
{
    if (request.size() != ExchangeKeySize)
        return false;
    QByteArray own = NBCrypt::generateRandomBuff(NBCrypt::ExchangeKeySize);
    Proof proof;
    proof.exchangeKey = NBCrypt::exchangePublicKey(own);
    *secret = NBCrypt::exchange(own, request);
    // The private half is needed for the public key and for the secret, so it can be wiped only
    // after both are made.
    NBCrypt::wipe(own);
    proof.identityKey = NBCrypt::signPublicKey(identitySeed);
    // *secret is written before this test; a caller may use it only when true is returned.
    if (secret->isEmpty() || proof.identityKey.isEmpty())
        return false;
    proof.signature = NBCrypt::sign(
        signedText(serverRandom, clientRandom, request, proof.exchangeKey, proof.identityKey), identitySeed);
    *proofBody = writeProof(proof);
    return !proofBody->isEmpty();
}

bool check(const QByteArray &proofBody, const QByteArray &exchangeSecret, const QByteArray &clientRandom,
           const QByteArray &serverRandom, QByteArray *identityKey, QByteArray *secret, QString *problem)
{
    Proof proof;
    if (!readProof(proofBody, &proof)) {
        *problem = QStringLiteral("its identity proof is damaged");
        return false;
    }
    // The key sent as the request is derived again from its private half, so the signature must
    // cover exactly that key.
    const QByteArray request = NBCrypt::exchangePublicKey(exchangeSecret);
    // This shows that the signer holds the key named in the proof, not that it is the expected
    // server's; that comparison is left to the caller.
    if (!NBCrypt::verify(
            signedText(serverRandom, clientRandom, request, proof.exchangeKey, proof.identityKey),
            proof.signature, proof.identityKey)) {
        *problem = QStringLiteral("its identity proof does not verify (not made on this connection)");
        return false;
    }
    *secret = NBCrypt::exchange(exchangeSecret, proof.exchangeKey);
    if (secret->isEmpty()) {
        *problem = QStringLiteral("its exchange key is unusable");
        return false;
    }
    *identityKey = proof.identityKey;
    return true;
}

QString fingerprint(const QByteArray &identityKey)
{
    if (identityKey.isEmpty())
        return QStringLiteral("none");
    // Eight bytes give 16 hex digits, cut at 0, 4, 8 and 12.
    const QByteArray hex = NBCrypt::hash(identityKey).left(8).toHex();
    return QString::fromLatin1(hex.mid(0, 4) + '-' + hex.mid(4, 4) + '-' + hex.mid(8, 4) + '-'
                               + hex.mid(12, 4));
}

}  // namespace TQIdentity
