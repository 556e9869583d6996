#pragma once
// The panel's encrypted copy of the last form and resource package it was
// given, so that the next connection to an unchanged server costs two
// "use your cache" packets instead of the whole transfer.
//
// Files "form_ui" (the uncompressed form text) and "form_rcc" (the resource
// package bytes) in the per-user data folder, each an authenticated box
// (NBCrypt::crypt) under a key derived from the installation's secret
// (LocalSecret). A file that does not open or does not decrypt counts as
// empty: its hash is then 0 and the server sends the data again. Files
// written by earlier clients under the shared cache pass phrase are read
// once more under that phrase and rewritten under the installation's key.

#include <QByteArray>
#include <QString>

class FormCache
{
public:
    static const QString sTypeUI;   // "ui"
    static const QString sTypeRCC;  // "rcc"

    // Larger files are taken as damaged without being read.
    static constexpr qint64 MaxFileSize = 256 * 1024 * 1024;

    // The cache key of this installation; empty when the secret could not be
    // had (nothing is then written).
    static QByteArray key();
    // The key earlier clients used: the hash of the cache pass phrase.
    static QByteArray legacyKey();

    // "form_<type>" in the per-user data folder.
    static QString filePath(const QString &type);

    // Encrypts data and replaces the file of that type in one step (a
    // failed write leaves the older file). False, with a log line, when
    // nothing was written.
    static bool cacheData(const QByteArray &data, const QString &type);
    // The decrypted content of the file of that type; empty when it is
    // missing, unreadable or damaged.
    static QByteArray restoreData(const QString &type);
};
