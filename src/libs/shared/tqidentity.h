#pragma once
// A server's proof of its identity on one connection, and the key exchange
// that comes with it.
//
// A server has an identity: an Ed25519 key pair it made at its first start
// (the server keeps the seed). A client that wants to know whom it talks to
// sends IdentityRequest with the public half of a fresh X25519 key; the
// server answers IdentityProof: its identity key, the public half of a
// fresh X25519 key of its own, and its signature of signedText() over both
// stream hellos' random values and both exchange keys. The client checks
// the signature with the identity key the proof names; both ends then
// switch the stream to keys that the exchange's secret enters
// (NBStreamPacker::switchKeys). So the proof cannot be replayed on another
// connection (other hello values), and whoever sits between the two ends,
// even with the stream's shared pass phrase, can neither read nor change
// what follows: the client compares the identity key with the one it knows
// for the server (TQKnownServers) before it sends any secret.
//
// Bodies (after the packet id):
//     IdentityRequest  32 bytes: the client's X25519 public key
//     IdentityProof    uint8 version 1, 32 bytes identity key (Ed25519),
//                      32 bytes the server's X25519 public key, 64 bytes
//                      signature
//
// Threads: the functions are pure; any thread.

#include <shared/tql_shared_export.h>

#include <QByteArray>
#include <QString>

namespace TQIdentity {

constexpr int ExchangeKeySize = 32;
constexpr int IdentityKeySize = 32;
constexpr int SignatureSize = 64;
constexpr quint8 ProofVersion = 1;
constexpr int ProofSize = 1 + IdentityKeySize + ExchangeKeySize + SignatureSize;

struct Proof
{
    QByteArray identityKey;
    QByteArray exchangeKey;
    QByteArray signature;
};

// What the server signs: a context text, the server's and the client's
// hello values, the client's and the server's exchange keys and the
// identity key.
TQL_SHARED_EXPORT QByteArray signedText(const QByteArray &serverRandom, const QByteArray &clientRandom,
                                        const QByteArray &clientExchange, const QByteArray &serverExchange,
                                        const QByteArray &identityKey);

// The proof's body, and back; false for any other size or version.
TQL_SHARED_EXPORT QByteArray writeProof(const Proof &proof);
TQL_SHARED_EXPORT bool readProof(const QByteArray &body, Proof *proof);

// The server's answer to a request body on a connection whose hello values
// are given: the proof's body and the secret to switch the stream with;
// false for a request that is no exchange key (or a key of small order).
TQL_SHARED_EXPORT bool answer(const QByteArray &identitySeed, const QByteArray &request,
                              const QByteArray &serverRandom, const QByteArray &clientRandom,
                              QByteArray *proofBody, QByteArray *secret);

// The client's check of a proof: with its exchange secret (whose public
// half it sent) and the hello values, the identity key and the secret to
// switch with; false with the reason in *problem.
TQL_SHARED_EXPORT bool check(const QByteArray &proofBody, const QByteArray &exchangeSecret,
                             const QByteArray &clientRandom, const QByteArray &serverRandom,
                             QByteArray *identityKey, QByteArray *secret, QString *problem);

// A short text of an identity key for people to compare: the first 16 hex
// digits of its BLAKE2b-256 hash, in groups of four ("3f2a-9c01-...").
TQL_SHARED_EXPORT QString fingerprint(const QByteArray &identityKey);

}  // namespace TQIdentity
