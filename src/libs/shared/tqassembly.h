#pragma once
// The project package (".baf"): one file that carries a project's files and
// its resource folder "res" from the designer to a server. Each member is
// compressed with qCompress and then encrypted with the package key, the
// hash of the package pass phrase (NBPassPhrases::packagePhrase()), which
// every program that packs or unpacks must share. The layout is described in
// docs/package.md.
//
// Unpacking for use (temporary) writes into a private folder (mode 0700)
// made for that unpacking inside the given folder, never under fixed names
// in a shared folder such as /tmp, where another user could plant links or
// swap a script between unpacking and loading. The folder, with the
// resources below it, lives until the next temporary unpacking or the
// destruction of the TQAssembly, so callers keep the object while they use
// the resources. While it lives its owner holds a lock on it; a program
// that was killed leaves the folder unlocked, and removeStaleFolders()
// takes such folders away (the server does at its start).

#include <QString>
#include <QStringList>
#include <shared/tql_shared_export.h>

#include <memory>

class TQPrivateFolder;

class TQL_SHARED_EXPORT TQAssembly
{
public:
    TQAssembly();
    // clear(), then removes the private folder of the last temporary
    // unpacking with everything still in it.
    ~TQAssembly();
    TQAssembly(const TQAssembly &) = delete;
    TQAssembly &operator=(const TQAssembly &) = delete;

    // Writes a package of the files (stored by file name, in the given
    // order) and the resources, read relative to the working directory:
    // "name/" stands for the folder res/name with everything below it,
    // "name" for the single file res/name. The package is written beside
    // its path and renamed over it only when complete, so a failed packing
    // leaves an older package as it was. Inputs that cannot be read are left
    // out with a log line. False when the package cannot be written, with
    // the reason in *error.
    bool pack(const QString &path, const QStringList &files, const QStringList &resources,
              QString *error = nullptr);

    // Extracts a package and returns the full paths of the top-level files
    // it wrote, in package order (resource files and folders are not
    // listed). With temporary set the files go into a new private folder
    // inside directory (privateDirectory()) and the list is kept in
    // `extracted` for clear(); otherwise they go into directory itself.
    // Member names that are absolute or contain a ".." component, or that
    // would be written through a symbolic link, are refused; a member that
    // does not decrypt or decompress is left out; both are logged. A file
    // that is not a package gives an empty list.
    QStringList unpack_(const QString &path, const QString &directory, bool temporary);

    // Deletes the files listed in `extracted` and empties the list; folders
    // and resource files stay.
    void clear();

    // The private folder of the last temporary unpacking; empty before one.
    // Its "res" folder holds the package's resources.
    QString privateDirectory() const;

    // Full paths of the top-level files of the last temporary unpacking.
    QStringList extracted;

    // Removes the private folders in directory that no living program
    // holds (left by one that was killed), with what is in them; only
    // this user's. Returns how many were removed and, in *bytes, what
    // their files took.
    static int removeStaleFolders(const QString &directory, qint64 *bytes = nullptr);

private:
    std::unique_ptr<TQPrivateFolder> m_directory;
};
