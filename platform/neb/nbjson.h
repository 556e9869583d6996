#pragma once
// JSON texts from files, peers and services, read with Qt's parser behind a
// check that refuses a text in which an object names a key twice. Qt 5.15's
// parser loses the memory of the value that a repeated key replaces, so a
// peer that repeats keys would make a program that runs for years grow; no
// writer of ours and no service we talk to repeats a key.

#include <neb/neb_export.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

namespace NBJson {

// True when an object of the text names a key twice (keys compared after
// their escapes are decoded). A damaged text may give either answer: Qt
// refuses it anyway.
NEB_EXPORT bool repeatsKey(const QByteArray &text);

// The document of the text; a null document when it is no JSON or repeats
// a key, *error (when given) then saying why.
NEB_EXPORT QJsonDocument parse(const QByteArray &text, QString *error = nullptr);

}  // namespace NBJson
