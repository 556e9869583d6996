#pragma once
// A file (or FIFO) as a byte device.
//
// Properties: "path" and "mode": "r" read only, "w" write (created,
// truncated), "a" append (created), "rw" read and append (created; the
// default). Reads start at the beginning; the threaded read follows the
// file as it grows.
//
// Full path: "file://<path>", e.g. "file:///var/log/bus.bin"; the whole text
// after "//" is the path (trimmed), the mode is not part of it.

#include "nbiodevice.h"
#include <neb/neb_export.h>

#include <mutex>

class NEB_EXPORT NBFile : public NBIODevice
{
public:
    NBFile();
    explicit NBFile(const QString &path, const QString &mode = QStringLiteral("rw"));
    ~NBFile() override;

    QString fullPathPrefix() const override { return QStringLiteral("file"); }
    NBIODevice *copy() const override { return new NBFile; }
    // By "mode": "r" ReadOnly, "w" and "a" WriteOnly, anything else ReadWrite.
    int openMode() const override;

    QString constructFullPathDevice() const override;
    void configureFromFullPathDevice(const QString &fields) override;

    bool openDevice() override;
    bool closeDevice() override;
    long writeDevice(const void *data, long size) override;
    long readDevice(void *data, long size, int timeoutMs) override;

    // The rest of the file from the current position; empty on failure.
    QByteArray readAll();

private:
    std::mutex m_fdMutex;
    int m_fd = -1;
};
