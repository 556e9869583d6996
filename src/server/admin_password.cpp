/*
 * Turns the hash sent by administrator tools into a salted verifier, converts it to and from its
 * configuration text, and checks later hashes against it. An object is in one of three states:
 * empty, a salt with its verifier, or the old plain hash marked by m_legacy. fromConfigText()
 * picks the state, and upgraded() moves the old one to a verifier. matches() asks isSet() first,
 * then derives the verifier again with the kept salt.
 */
#include "admin_password.h"

#include <neb/nbcrypt.h>
#include <shared/tqbase.h>

#include <QDebug>
#include <QRegularExpression>

namespace {

constexpr int SaltSize = 16;
const QString FormPrefix = QStringLiteral("v1$");

// The hash every program sends for the empty pass phrase, passwordHash()
// of the empty text: the same 32 bytes everywhere, so written here rather
// than derived at every start (an Argon2id run of 64 MiB that made a good
// part of the start's peak memory). The tests of isSet() derive it.
const QByteArray &emptyPasswordHash()
{
    static const QByteArray hash =
        QByteArray::fromHex("e0da16cbf85fab4c1f1b283cfe5c2bf285c057120ab14febf8bacd3c8abded7c");
    return hash;
}

bool isHexText(const QString &text, int size = -1)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9a-fA-F]{2})+$"));
    return (size < 0 || text.size() == size) && hex.match(text).hasMatch();
}

}  // namespace

// The salt is always 16 bytes here, so the joined input can be split in only one way. Changing the
// context text or the order makes every stored verifier stop matching.
QByteArray AdminPassword::verifier(const QByteArray &salt, const QByteArray &hash)
{
    return NBCrypt::hash(QByteArrayLiteral("TQL_Server admin_passwd v1") + salt + hash);
}

AdminPassword AdminPassword::fromHash(const NBByteArray &hash)
{
    AdminPassword p;
    if (hash.isEmpty())
        return p;
    p.m_salt = NBCrypt::generateRandomBuff(SaltSize);
    p.m_verifier = verifier(p.m_salt, hash);
    return p;
}

AdminPassword AdminPassword::fromConfigText(const QString &text)
{
    const QString t = text.trimmed();
    AdminPassword p;
    if (t.isEmpty())
        return p;
    if (t.startsWith(FormPrefix)) {
        const QStringList parts = t.mid(FormPrefix.size()).split(QLatin1Char('$'));
        // Both lengths must fit exactly, 32 and 64 digits. A damaged text with the prefix ends at
        // the warning below and is never tried as the old form.
        if (parts.size() == 2 && isHexText(parts.at(0), 2 * SaltSize)
            && isHexText(parts.at(1), 2 * NBCrypt::HashSize)) {
            p.m_salt = QByteArray::fromHex(parts.at(0).toLatin1());
            p.m_verifier = QByteArray::fromHex(parts.at(1).toLatin1());
            return p;
        }
    } else if (isHexText(t)) {
        p.m_legacy = true;
        p.m_legacyHash = QByteArray::fromHex(t.toLatin1());
        return p;
    }
    qWarning("[AdminPassword::fromConfigText] Warning: admin_passwd is not readable, "
             "administrator access stays closed until it is set again");
    return p;
}

QString AdminPassword::toConfigText() const
{
    if (m_legacy)
        return QString::fromLatin1(m_legacyHash.toHex());
    if (m_verifier.isEmpty())
        return QString();
    return FormPrefix + QString::fromLatin1(m_salt.toHex()) + QLatin1Char('$')
           + QString::fromLatin1(m_verifier.toHex());
}

AdminPassword AdminPassword::upgraded() const
{
    return m_legacy ? fromHash(m_legacyHash) : *this;
}

bool AdminPassword::isSet() const
{
    const QByteArray &empty = emptyPasswordHash();
    if (m_legacy)
        return !m_legacyHash.isEmpty() && !NBCrypt::constantTimeEqual(m_legacyHash, empty);
    // With a random salt the empty pass phrase has no fixed verifier to compare with, so it is
    // derived under this object's own salt.
    return !m_verifier.isEmpty() && !NBCrypt::constantTimeEqual(m_verifier, verifier(m_salt, empty));
}

bool AdminPassword::matches(const NBByteArray &hash) const
{
    if (hash.isEmpty() || !isSet())
        return false;
    if (m_legacy)
        return NBCrypt::constantTimeEqual(m_legacyHash, hash);
    return NBCrypt::constantTimeEqual(m_verifier, verifier(m_salt, hash));
}
