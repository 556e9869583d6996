/*
 * Stores one encrypted file per type and reads it back, trying this installation's key first and
 * the pass phrase key second. Data that opens only under the second key is written again through
 * cacheData(), so the next read succeeds with the first. Failures are logged and reported as false
 * or as empty data.
 */
#include "formcache.h"

#include "localsecret.h"

#include <kel/kelutils.h>
#include <neb/nbcrypt.h>
#include <neb/nbpassphrases.h>

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <neb/nbsavefile.h>

const QString FormCache::sTypeUI = QStringLiteral("ui");
const QString FormCache::sTypeRCC = QStringLiteral("rcc");

QByteArray FormCache::key()
{
    return LocalSecret::derive(QByteArrayLiteral("TQL_Panor form cache"));
}

QByteArray FormCache::legacyKey()
{
    return NBCrypt::hash(NBPassPhrases::instance().cachePhrase());
}

QString FormCache::filePath(const QString &type)
{
    return KEL::userPath(KEL::UserData, QStringLiteral("form_%1").arg(type));
}

bool FormCache::cacheData(const QByteArray &data, const QString &type)
{
    const QString path = filePath(type);
    const QByteArray k = key();
    if (k.isEmpty()) {
        qWarning().noquote() << "[FormCache::cacheData] Error: no cache key; not writing" << path;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[FormCache::cacheData] Can`t open" << path << "for write cache!"
                             << file.errorString();
        return false;
    }
    // Set before the first byte is written, so the content is at no time in a file with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(NBCrypt::crypt(data, k));
    // The older file is replaced only here; returning earlier leaves it untouched.
    if (!NBSaveFile::commit(file)) {
        qWarning().noquote() << "[FormCache::cacheData] Can`t write" << path << file.errorString();
        return false;
    }
    return true;
}

QByteArray FormCache::restoreData(const QString &type)
{
    const QString path = filePath(type);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "[FormCache::restoreData] Can`t open" << path << "for read cache!";
        return QByteArray();
    }
    // Checked before readAll() so that an oversized file is not loaded into memory; exactly
    // MaxFileSize still passes.
    if (file.size() > MaxFileSize) {
        qWarning().noquote() << "[FormCache::restoreData] Warning:" << path << "is too large; ignored";
        return QByteArray();
    }
    const QByteArray box = file.readAll();
    file.close();
    if (box.isEmpty())
        return QByteArray();

    bool ok = false;
    const QByteArray k = key();
    // With no key, decrypt() is skipped and ok stays false, which leads on to the pass phrase key.
    QByteArray data = k.isEmpty() ? QByteArray() : NBCrypt::decrypt(box, k, &ok);
    if (ok)
        return data;

    data = NBCrypt::decrypt(box, legacyKey(), &ok);
    if (ok) {
        qDebug().noquote() << "[FormCache::restoreData] moving" << path
                           << "from the pass phrase to this installation's key";
        // The result is ignored on purpose: if rewriting fails, the data is still good and the old
        // file remains for another try.
        cacheData(data, type);
        return data;
    }
    qWarning().noquote() << "[FormCache::restoreData] Warning:" << path << "does not decrypt; taken as empty";
    return QByteArray();
}
