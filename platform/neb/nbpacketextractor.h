#pragma once
// Cuts frames out of a continuous byte stream. Bytes handed to it (feed(),
// or writeDevice() as a device) are parsed at once, and every complete frame
// is raised as the event "packetReceived" (NBByteArray data) on the calling
// thread.
//
// Properties: "splitMode" (1: a header followed by a payload of fixed size,
// the only mode so far), "header" (bytes) and "payloadSize" (bytes after the
// header). Bytes before a header are dropped; with an empty header frames of
// payloadSize bytes are cut one after the other.
//
// Full path: "pex://<splitMode>:<header hex>:<payloadSize>", e.g.
// "pex://1:d0c0:7". Pools create extractors for their packet filters
// themselves; the kind is not in the device registry.

#include "nbiodevice.h"
#include <neb/neb_export.h>

#include <mutex>

class NEB_EXPORT NBPacketExtractor : public NBIODevice
{
public:
    NBPacketExtractor();
    NBPacketExtractor(int splitMode, const QByteArray &header, int payloadSize);
    ~NBPacketExtractor() override;

    QString fullPathPrefix() const override { return QStringLiteral("pex"); }
    NBIODevice *copy() const override { return new NBPacketExtractor; }
    QString constructFullPathDevice() const override;
    void configureFromFullPathDevice(const QString &fields) override;

    // True when the settings describe frames this extractor can cut.
    bool isValid() const;
    // Parses the bytes; safe from several threads (one stream buffer).
    void feed(const QByteArray &data);
    void reset();

    bool openDevice() override { return true; }
    bool closeDevice() override;
    long writeDevice(const void *data, long size) override;
    long readDevice(void *data, long size, int timeoutMs) override;

private:
    std::mutex m_mutex;
    QByteArray m_buffer;
};
