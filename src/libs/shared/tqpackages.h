#pragma once
// Catalogue of the installable panel client programs that the server hands
// out: one package per host type (OS number followed by the architecture,
// see hostType), found once per process in "packages/Panor_remote/" beside
// the program. A package's bytes are read the first time they are asked for
// and then kept for the life of the process.
//
// Package file names: "TQL_Panor_1.1.5", one separator character, the OS
// name, "_", the architecture, then optionally "." and an extension, as in
// TQL_Panor_1.1.5_Linux_x86_64.bin (host type "1x86_64"). The extension is
// taken from the part after the prefix only, from its first dot on, so the
// dots of the version never count and "…_x86_64.tar.gz" is still "x86_64".
//
// Thread safety: after construction (main thread, at the first instance()
// call) every operation takes the catalogue's own lock for its whole run,
// the reading of a package file included; client sessions call it from
// their read threads.

#include <neb/nbbytearray.h>
#include <neb/nbcontainers.h>
#include <neb/nbstring.h>
#include <shared/tql_shared_export.h>

#include <QMutex>

class TQL_SHARED_EXPORT TQPackages
{
public:
    // The largest package handed out: with its name it must fit one frame of
    // the packet stream (64 MiB), and it is kept in memory once read. A
    // larger file is listed but not offered (its path stays empty).
    static constexpr qint64 MaxPackageSize = 60 * 1024 * 1024;

    struct Package
    {
        NBString path;     // full path on this machine; empty when the file cannot be handed out
        NBString name;     // file name, what the panels are told
        NBByteArray data;  // the file's bytes once loadPackageForHost read them
    };

    // The one catalogue; the first call creates it and scans the folder.
    static TQPackages *instance();

    // A copy of the package for the host type; all fields empty when there
    // is none.
    Package packageForHost(const NBString &host) const;
    NBString packageNameForHost(const NBString &host) const;
    // Makes sure the package's data holds the file's bytes (read once).
    void loadPackageForHost(const NBString &host);
    // "TQL_Panor_1.1.5_<OS>_<arch>" without extension; the OS as named by
    // TQPlatform::OSType with MacOS written "Darwin", empty for a number
    // outside the enumeration.
    NBString genPackageNameForHost(int os, const NBString &arch) const;

    // Rebuilds the catalogue from the folder.
    void reloadPackages();

    // The folder that was scanned, ending in "/".
    NBString packageDir() const { return dir; }

private:
    TQPackages();

    NBString dir;
    NBMap<NBString, Package> packages;
    mutable QMutex mutex;
};
