#pragma once
// Key derivation for the network transports (the TCP stream packer and the
// discovery broadcast).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <neb/neb_export.h>

class NEB_EXPORT NBEthUtilBase
{
public:
    // The 32-byte cipher key for a pass phrase: NBCrypt::passwordHash of the
    // phrase (UTF-8) with the salt text "NBEthUtilBase::createCryptKey".
    // Argon2id makes guessing a short phrase from captured traffic slow; the
    // context salt keeps these keys apart from NBCrypt::hash of the same
    // phrase. Each phrase is derived once per process and then served from a
    // cache, so channels may call this in their constructors. Thread-safe.
    static QByteArray createCryptKey(const QString &passPhrase);
    static QByteArray createCryptKey(const QByteArray &passPhrase);
    // Starts deriving the keys of these phrases, in this order, on one
    // thread, and returns at once: a program calls it first thing, so the
    // derivations run beside its start, and the first createCryptKey() of
    // each (a channel made later, the first peer to connect) finds its key
    // ready or waits for this thread instead of deriving it beside. One at
    // a time, since each derivation touches 64 MiB (Argon2id): side by
    // side they made the start's peak memory several times what the
    // program needs afterwards.
    static void prepareCryptKeys(const QStringList &passPhrases);
};
