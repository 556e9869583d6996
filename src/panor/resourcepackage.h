#pragma once
// The resource package a server sends (Qt's binary resource format, as the
// resource compiler writes it), checked before Qt maps it. Qt follows the
// package's offsets (tree nodes, names, data) without comparing them with
// its size, and unpacks a compressed file into as much memory as the file
// claims; a damaged or forged package would make every later resource
// lookup of the program read outside it. A sound package: a known header
// (versions 1 to 3), a tree in which every node is reached once from the
// root, every name and data block inside the package, every name a plain
// path segment (not empty, "." or "..", no slash), compressed files
// that claim at most MaxUnpackedSize bytes and files that unpack to at most
// MaxTotalUnpackedSize bytes in all.
//
// A sound package may still hold an image that decodes to gigabytes from a
// few hundred kilobytes; imagesFit() reads the size of every image in it
// from its header before any form or style sheet can ask Qt to decode it.

#include <QByteArray>
#include <QString>

class ResourcePackage
{
public:
    static constexpr qint64 MaxUnpackedSize = 64 * 1024 * 1024;
    static constexpr qint64 MaxTotalUnpackedSize = 256 * 1024 * 1024;

    // True when Qt may register the package; otherwise the reason, for the
    // log line.
    static bool isSound(const QByteArray &package, QString *why = nullptr);
    // True when every image of a sound package, and all of them together,
    // are within the bounds of ImageLimits; otherwise the reason. Maps the
    // package for the look under a root of its own, and unmaps it. GUI
    // thread.
    static bool imagesFit(const QByteArray &package, QString *why);
};
