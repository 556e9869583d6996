#pragma once
// The resource package a server sends (Qt's binary resource format, as the
// resource compiler writes it), checked before Qt maps it. Qt follows the
// package's offsets (tree nodes, names, data) without comparing them with
// its size, and unpacks a compressed file into as much memory as the file
// claims; a damaged or forged package would make every later resource
// lookup of the program read outside it. A sound package: a known header
// (versions 1 to 3), a tree in which every node is reached once from the
// root, every name and data block inside the package, and compressed files
// that claim at most MaxUnpackedSize bytes.

#include <QByteArray>
#include <QString>

class ResourcePackage
{
public:
    static constexpr qint64 MaxUnpackedSize = 64 * 1024 * 1024;

    // True when Qt may register the package; otherwise the reason, for the
    // log line.
    static bool isSound(const QByteArray &package, QString *why = nullptr);
};
