#pragma once
// The panel's side of admission for server tests, on ServerProbe: the key
// and identification packets, decoding of bodies, and a panel's copy of the
// delivered form (loaded with the real form loader into hidden widgets and
// mirrored), to which state diffs are applied and whose widget events go
// back to the server as packet 11.

#include "serverprobe.h"
#include <neb/nbbinarystream.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/tqlwidgets.h>

#include <QResource>
#include <QWidget>

#include <memory>

namespace PanelTest {

inline QByteArray keyBody(const QString &key)
{
    NBBinaryStream<> s;
    s << NBString(key);
    return s.data();
}

inline void identify(ServerProbe &probe, int role, PacketHashes hashes = PacketHashes(),
                     const QByteArray &password = QByteArray())
{
    PacketIdentification ident =
        PacketIdentification::makeLocal(role, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
    ident.hashes = hashes;
    ident.passwordHash = password;
    NBBinaryStream<> s;
    s << ident;
    probe.send(TQProtocol::DataPacket::Identification, s.data());
}

template <class T>
T decode(const QByteArray &body)
{
    T value;
    NBBinaryStream<> in(body);
    in >> value;
    return value;
}

// A panel's side of the form: the delivered form loaded into hidden
// widgets and mirrored, state diffs applied, widget events sent back.
class PanelCopy
{
public:
    bool load(const QByteArray &resources, const QByteArray &compressedForm)
    {
        if (!resources.isEmpty()) {
            m_resources = resources;
            QResource::registerResource(reinterpret_cast<const uchar *>(m_resources.constData()));
        }
        TQLWidgets::registerClasses();
        m_form.reset(m_loader.load(qUncompress(compressedForm)));
        if (!m_form)
            return false;
        m_mirror.assign(&m_loader, false);
        return true;
    }
    ~PanelCopy()
    {
        m_mirror.assign(nullptr, false);
        m_form.reset();
        if (!m_resources.isEmpty())
            QResource::unregisterResource(reinterpret_cast<const uchar *>(m_resources.constData()));
    }
    void sendEventsTo(ServerProbe *probe)
    {
        QObject::connect(&m_mirror, &TQUISync::objectEvent, [probe](QByteArray event) {
            probe->send(TQProtocol::DataPacket::WidgetEvent, event);
        });
    }
    void apply(const QByteArray &diff) { m_mirror.applyDiff(diff); }
    template <class W>
    W *widget(const QString &name) const
    {
        return m_form ? m_form->findChild<W *>(name) : nullptr;
    }

private:
    QByteArray m_resources;
    TQLUiLoader m_loader;
    TQUISync m_mirror;
    std::unique_ptr<QWidget> m_form;
};

// Packets until one of the id arrived (included): ids and bodies; what
// arrived before a time-out when none does.
template <class Id>
QList<QPair<int, QByteArray>> until(ServerProbe &probe, Id id)
{
    QList<QPair<int, QByteArray>> out;
    for (;;) {
        QByteArray body;
        const int got = probe.next(&body);
        if (got < 0)
            return out;
        out.append({got, body});
        if (got == TQProtocol::packetId(id))
            return out;
    }
}

}  // namespace PanelTest
