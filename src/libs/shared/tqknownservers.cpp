/*
 * Stores one identity key per server name and address and compares a proven key with it. check()
 * gives the verdict, and mayTrust() turns it into a yes or no with a text for the operator. Asking
 * never stores anything: a New server stays New until remember() is called. Lookups sync the
 * settings before reading and changes sync them after writing, so that several programs can share
 * the file.
 */
#include "tqknownservers.h"

#include "tqidentity.h"

#include <neb/nbcrypt.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringList>

namespace {

// forget() opens the same group by its name without the slash; the two must agree.
const QString kGroup = QStringLiteral("servers/");

}  // namespace

TQKnownServers::TQKnownServers()
    : m_settings(QStringLiteral("TQL"), QStringLiteral("KnownServers"))
{}

// The hash gives a key without slashes, which QSettings would take for subgroups. The line feed
// keeps "ab" with "c" apart from "a" with "bc".
QString TQKnownServers::index(const QString &name, const QString &address)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((name + QLatin1Char('\n') + address).toUtf8(), QCryptographicHash::Sha1)
            .toHex());
}

QByteArray TQKnownServers::identity(const QString &name, const QString &address) const
{
    m_settings.sync();
    const QStringList entry = m_settings.value(kGroup + index(name, address)).toStringList();
    // The stored name and address must match those asked for, so a line edited by hand or filed
    // under the wrong key counts as no entry.
    if (entry.size() != 3 || entry.at(0) != name || entry.at(1) != address)
        return QByteArray();
    const QByteArray key = QByteArray::fromHex(entry.at(2).toLatin1());
    // fromHex() skips characters that are not hex digits, so damaged text shows up as a wrong
    // size.
    return key.size() == TQIdentity::IdentityKeySize ? key : QByteArray();
}

TQKnownServers::Verdict TQKnownServers::check(const QString &name, const QString &address,
                                              const QByteArray &key) const
{
    // Tested before the lookup; otherwise a server that proved nothing could come out as New.
    if (key.isEmpty())
        return Verdict::Unproven;
    const QByteArray known = identity(name, address);
    if (known.isEmpty())
        return Verdict::New;
    return NBCrypt::constantTimeEqual(known, key) ? Verdict::Known : Verdict::Changed;
}

void TQKnownServers::remember(const QString &name, const QString &address, const QByteArray &key)
{
    // A key of another size is dropped silently, so an empty one cannot replace a known identity.
    if (key.size() != TQIdentity::IdentityKeySize)
        return;
    m_settings.setValue(kGroup + index(name, address),
                        QStringList{name, address, QString::fromLatin1(key.toHex())});
    m_settings.sync();
}

int TQKnownServers::forget(const QString &address)
{
    m_settings.sync();
    m_settings.beginGroup(QStringLiteral("servers"));
    int forgotten = 0;
    // childKeys() returns a finished list, so removing entries does not disturb the loop.
    for (const QString &k : m_settings.childKeys()) {
        const QStringList entry = m_settings.value(k).toStringList();
        if (entry.size() == 3 && entry.at(1) == address) {
            m_settings.remove(k);
            ++forgotten;
        }
    }
    // Must be closed before other methods run: they use full paths, which would become
    // "servers/servers/..." inside the group.
    m_settings.endGroup();
    m_settings.sync();
    return forgotten;
}

bool TQKnownServers::mayTrust(const QString &name, const QString &address, const QByteArray &key,
                              const QString &problem, QString *why) const
{
    const Verdict verdict = check(name, address, key);
    *why = refusal(verdict, name, address, key, problem);
    return verdict == Verdict::Known || verdict == Verdict::New;
}

QString TQKnownServers::refusal(Verdict verdict, const QString &name, const QString &address,
                                const QByteArray &key, const QString &problem) const
{
    switch (verdict) {
    case Verdict::Known:
    case Verdict::New:
        return QString();
    case Verdict::Changed:
        // The known key is read again for this text. The arg() call with several strings fills all
        // places in one pass, so a "%2" inside a server name stays as it is.
        return QCoreApplication::translate(
                   "TQKnownServers",
                   "Server \"%1\" at %2 is not the server known by that name and address: it proves the "
                   "identity %3, the known one is %4. Nothing secret is sent to it. If that server was "
                   "replaced on purpose, forget its identity (remove its line from %5).")
            .arg(name, address, TQIdentity::fingerprint(key),
                 TQIdentity::fingerprint(identity(name, address)), fileName());
    case Verdict::Unproven:
        return QCoreApplication::translate("TQKnownServers",
                                           "Server \"%1\" at %2 does not prove its identity (%3): nothing "
                                           "secret is sent to it.")
            .arg(name, address, problem);
    }
    return QString();
}
