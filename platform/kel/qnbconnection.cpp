#include "qnbconnection.h"

QNBConnection::QNBConnection(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

QNBConnection::~QNBConnection()
{
    // The read threads call the overrides below: stop them while this
    // object is still whole.
    clear();
}

void QNBConnection::dataReceived(NBIODevice *, const QString &fullPath, const QByteArray &data)
{
    emit qDataReceivedEvent(fullPath, data);
}

void QNBConnection::packetReceived(const QString &filter, const QByteArray &packet)
{
    emit qPacketReceivedEvent(filter, packet);
}

void QNBConnection::modelLoaded()
{
    setObjectName(name());
}
