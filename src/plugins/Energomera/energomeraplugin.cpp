/*
 * Runs meter readouts on a worker thread and hands each result over as a map. The constructor sets
 * the line format and ties the thread to the port; setDevice opens the port, get starts a cycle,
 * and the thread's end leads to recv, which emits the values. The busy flag spans the time from
 * get to recv and keeps the port from being changed under a running readout.
 */
#include "energomeraplugin.h"

#include "serialthread.h"
#include <neb/nbserial.h>

#include <QCoreApplication>
#include <QDebug>

EnergomeraPlugin::EnergomeraPlugin(int readTimeoutMs)
    : m_port(std::make_unique<NBSerial>())
{
    m_port->NBObject::setProperty(QStringLiteral("dataBitsCount"), 7);
    m_port->applySettings();
    m_port->NBObject::setProperty(QStringLiteral("outSpeed"), 9600);
    m_port->NBObject::setProperty(QStringLiteral("inSpeed"), 9600);
    m_port->applySettings();
    // Even parity: parity on, odd parity off.
    m_port->setParameter(NBSerial::Parity, true);
    m_port->setParameter(NBSerial::OddParity, false);
    m_port->applySettings();
    m_thread = std::make_unique<SerialThread>(m_port.get(), readTimeoutMs);
    // Queued, so recv runs in the plugin's thread and not in the one that is ending.
    connect(m_thread.get(), &QThread::finished, this, &EnergomeraPlugin::recv, Qt::QueuedConnection);
}

EnergomeraPlugin::~EnergomeraPlugin()
{
    // The thread goes before the port, since it was given a bare pointer to it.
    m_thread->stop();
    m_thread.reset();
    m_port->close();
}

QString EnergomeraPlugin::name() const
{
    return QStringLiteral("Energomera");
}

QString EnergomeraPlugin::description() const
{
    return QStringLiteral("Energomera energy counter plugin");
}

QString EnergomeraPlugin::version() const
{
    return QStringLiteral("1.1");
}

bool EnergomeraPlugin::isReading() const
{
    return m_busy;
}

void EnergomeraPlugin::destroy()
{
    m_thread->stop();
    m_busy = false;
    // A cycle's end already on its way to recv belongs to the run that is
    // being torn down.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

bool EnergomeraPlugin::setDevice(QString dev)
{
    if (m_busy) {
        qWarning().noquote() << "[EnergomeraPlugin::setDevice] a readout is running; the port stays"
                             << m_port->NBObject::property(QStringLiteral("path")).toString();
        return false;
    }
    // Closed first, so the new path takes effect with the open below.
    m_port->close();
    m_port->NBObject::setProperty(QStringLiteral("path"), dev);
    if (!m_port->open()) {
        qWarning().noquote() << "[EnergomeraPlugin::setDevice] can`t open" << dev << ":"
                             << m_port->errorString();
        return false;
    }
    return m_port->isOpen();
}

void EnergomeraPlugin::get()
{
    if (m_busy)
        return;
    // Set before the start, so a second call during the cycle is ignored.
    m_busy = true;
    m_thread->start();
}

void EnergomeraPlugin::recv()
{
    // Drops an end that arrives after destroy() has cleared the flag.
    if (!m_busy)
        return;
    // Cleared before the signal goes out, so a receiver may call get() or setDevice() from its
    // slot.
    m_busy = false;
    const auto values = m_thread->values();
    QVariantMap map;
    // Every key is filled in even after a failed read, so receivers must look at "ok" to tell a
    // real 0 from a lost answer.
    for (int i = 0; i < EnergomeraAnswer::ValueCount; ++i)
        map.insert(QLatin1String(EnergomeraAnswer::key(i)), values[std::size_t(i)]);
    const bool ok = m_thread->ok();
    map.insert(QStringLiteral("ok"), ok);
    if (!ok)
        qWarning().noquote() << "[EnergomeraPlugin::recv]"
                             << (m_port->isOpen() ? "the meter did not answer every read; its values are 0"
                                                  : "the port is not open; no values read");
    emit state_received(map);
}
