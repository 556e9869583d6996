#pragma once
// The server's identity: an Ed25519 key pair made at the server's first
// start and kept in its data folder ("identity", readable and writable by
// its owner only). With it the server claims its cloud name at the relay
// (which then keeps the name for this key) and proves to panels and tools
// that it is the server they were admitted by before (TQIdentity).
//
// File: the text "tql_server identity 1", a line end, the 32-byte seed in
// hexadecimal and a line end. A server whose file is damaged keeps it (an
// operator may put the right one back) and runs without an identity: it
// claims no name and answers no identity request, and clients that know
// its identity refuse it. Removing the file gives the server a new identity
// at its next start; clients that knew the old one refuse it until their
// operators forget the old one (docs/transport.md).
//
// Main and reserve servers reached at one address (a shared service
// address) need one identity: the same file in both data folders.
//
// The seed is never logged; its memory is wiped when the object goes.
// Threads: made on the main thread before any session; read-only after.

#include <QByteArray>
#include <QString>

class ServerIdentity
{
public:
    ServerIdentity() = default;
    ~ServerIdentity();
    ServerIdentity(const ServerIdentity &) = delete;
    ServerIdentity &operator=(const ServerIdentity &) = delete;

    // The file in the server's data folder.
    static QString defaultPath();
    // Reads the file, or makes it when there is none; false with the
    // reason in *problem (no identity then).
    bool load(const QString &path, QString *problem);

    bool isValid() const { return !m_seed.isEmpty(); }
    const QByteArray &seed() const { return m_seed; }
    QByteArray publicKey() const { return m_publicKey; }

private:
    QByteArray m_seed;
    QByteArray m_publicKey;
};
