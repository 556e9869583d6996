#pragma once
// The panel's per-installation secret: 32 random bytes made on first use and
// kept in a file only its owner may read ("panor.secret" in the per-user data
// folder). The form cache and the stored access keys are encrypted with keys
// derived from it, so a copy of the program alone opens neither.
//
// A file that is missing, of the wrong size or unreadable is replaced by a
// fresh secret; whatever was encrypted under the old one then reads as
// empty, which the callers take as "nothing stored".

#include <QByteArray>
#include <QString>

class LocalSecret
{
public:
    static constexpr int Size = 32;

    // The secret of this installation (read or made once per process).
    static QByteArray secret();
    // A key for one purpose: the hash of the purpose text and the secret,
    // so the cache and the key store never share a key.
    static QByteArray derive(const QByteArray &purpose);
    static QString filePath();

    // Reads the file at path, or makes it (owner-only, never following a
    // link) with fresh random bytes. Empty when neither works.
    static QByteArray loadOrCreate(const QString &path);
};
