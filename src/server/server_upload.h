#pragma once
// A new project package uploaded by an administrator (AdminUpload, the
// package as a byte array): the server writes it over the package file it
// runs, answers, and restarts in place with it.
//
// The upload is written to a temporary file in the package's folder,
// checked to be a project package (its "TQA" header), forced to the disk and
// only then renamed over the old package; so the answer AdminUploadAccepted
// ("the server restarts") means the new package is in place, and any
// failure is answered with AdminUploadRefused while the old package stays
// as it was.
//
// Uploads from sessions without the administrator role, and empty ones, are
// ignored without an answer. The answers go through the session's stream at
// once, ahead of its queue, so they leave before the restart closes the
// connection; the restart itself is the caller's (queued, after the
// counter reset).

#include <QByteArray>
#include <QString>

class ServerClient;

class PackageUpload
{
public:
    enum Result { Ignored, Refused, Accepted };

    // Handles one upload of a session for the package at bafPath (empty:
    // the server was started without one). Any thread.
    static Result receive(ServerClient &session, const QString &bafPath, const QByteArray &bytes);

    // Replaces the file at path by bytes, which must be a project package;
    // false with the reason in *error when it could not, the file then
    // stays as it was.
    static bool replacePackage(const QString &path, const QByteArray &bytes, QString *error = nullptr);
};
