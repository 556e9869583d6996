/*
 * Cuts frames of fixed length from a byte stream whose pieces may be split at any point. The
 * settings live as properties, which the constructors and the full path text both write and feed()
 * reads afresh on each call. writeDevice() passes its bytes to feed(), which appends them to one
 * buffer under m_mutex, cuts what is complete and raises the frames after unlocking. An incomplete
 * frame stays in the buffer until a later call finishes it or reset() drops it.
 */
#include "nbpacketextractor.h"

#include "nbbytearray.h"

#include <QDebug>
#include <QVector>

namespace {

const QString kSplitMode = QStringLiteral("splitMode");
const QString kHeader = QStringLiteral("header");
const QString kPayloadSize = QStringLiteral("payloadSize");

// Largest frame cut by an extractor; larger settings are refused.
constexpr int kMaxFrame = 1 << 20;

}  // namespace

NBPacketExtractor::NBPacketExtractor()
{
    registerClass(QStringLiteral("NBPacketExtractor"), QStringLiteral("NBIODevice"));
    registerEvent<NBByteArray>(QStringLiteral("packetReceived"), {QStringLiteral("data")});
    // With these defaults isValid() is false (header and payload add up to 0), so feed() refuses
    // data until a size is configured.
    setProperty(kSplitMode, 1);
    setProperty(kHeader, QByteArray());
    setProperty(kPayloadSize, 0);
}

NBPacketExtractor::NBPacketExtractor(int splitMode, const QByteArray &header, int payloadSize)
    : NBPacketExtractor()
{
    setProperty(kSplitMode, splitMode);
    setProperty(kHeader, header);
    setProperty(kPayloadSize, payloadSize);
}

NBPacketExtractor::~NBPacketExtractor()
{
    // Done here because virtual calls from the base destructor would no longer reach closeDevice()
    // of this class.
    close();
}

QString NBPacketExtractor::constructFullPathDevice() const
{
    // Hex keeps a header byte 0x3a from being read back as the separator ':'.
    return QStringLiteral("%1:%2:%3")
        .arg(property(kSplitMode).toInt())
        .arg(QString::fromLatin1(property(kHeader).toByteArray().toHex()))
        .arg(property(kPayloadSize).toInt());
}

void NBPacketExtractor::configureFromFullPathDevice(const QString &fields)
{
    const QStringList parts = fields.split(QLatin1Char(':'));
    bool ok = false;
    // A missing or unreadable number leaves its property alone: "1:d0c0" changes mode and header
    // but keeps the payload size.
    int value = parts.value(0).trimmed().toInt(&ok);
    if (ok)
        setProperty(kSplitMode, value);
    // An empty second field does count: "1::7" clears the header and so selects plain 7-byte
    // frames.
    if (parts.size() > 1)
        setProperty(kHeader, QByteArray::fromHex(parts.at(1).trimmed().toLatin1()));
    value = parts.value(2).trimmed().toInt(&ok);
    if (ok)
        setProperty(kPayloadSize, value);
}

bool NBPacketExtractor::isValid() const
{
    const int header = property(kHeader).toByteArray().size();
    const int payload = property(kPayloadSize).toInt();
    // A total of 0 must be refused, or the loop in feed() would cut empty frames without end.
    return property(kSplitMode).toInt() == 1 && payload >= 0 && header + payload > 0
           && header + payload <= kMaxFrame;
}

void NBPacketExtractor::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffer.clear();
}

bool NBPacketExtractor::closeDevice()
{
    // Half a frame from before the close must not be completed by bytes that arrive after it.
    reset();
    return true;
}

long NBPacketExtractor::writeDevice(const void *data, long size)
{
    if (size <= 0)
        return 0;
    feed(QByteArray(static_cast<const char *>(data), int(size)));
    return size;
}

long NBPacketExtractor::readDevice(void *, long, int timeoutMs)
{
    // Frames leave through the handler; there is nothing to read.
    sleepInterruptible(timeoutMs);
    return 0;
}

void NBPacketExtractor::feed(const QByteArray &data)
{
    if (!isValid()) {
        qWarning().noquote() << "[NBPacketExtractor::feed] Error: unusable settings" << constructFullPath();
        return;
    }
    const QByteArray header = property(kHeader).toByteArray();
    const int frameSize = header.size() + property(kPayloadSize).toInt();

    QVector<NBByteArray> frames;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buffer.append(data);
        for (;;) {
            if (!header.isEmpty()) {
                const int at = m_buffer.indexOf(header);
                // With header d0 c0 and no match one byte stays, as a final d0 may be completed by
                // a c0 in the next call.
                if (at < 0) {
                    // Keep the tail that may be the start of a header.
                    m_buffer.remove(0, qMax(0, m_buffer.size() - (header.size() - 1)));
                    break;
                }
                m_buffer.remove(0, at);
            }
            // The header now sits at offset 0, so the length counts from it. With d0 c0 and
            // payload 7 a frame has 9 bytes; 20 buffered bytes holding two frames back to back
            // leave 2 for the next call.
            if (m_buffer.size() < frameSize)
                break;
            frames.append(m_buffer.left(frameSize));
            m_buffer.remove(0, frameSize);
        }
    }
    // Raised without the lock, so handlers may feed again.
    for (const NBByteArray &frame : frames)
        raiseEvent(QStringLiteral("packetReceived"), frame);
}
