/*
 * Turns the pool's virtual callbacks into Qt signals and fills the pool from a model file. The
 * callbacks run on the caller's thread and pass their data straight on, without locking or
 * storing. loadFromCMFile() decodes the model text and hands it to configureFromString(), also on
 * failure, so that an old model doesn't stay in place.
 */
#include "qnbconnection.h"

#include "connectionedit.h"
#include "qnbconfig.h"

#include <QDebug>

QNBConnection::QNBConnection(const QString &name, QObject *parent)
    : QObject(parent)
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

bool QNBConnection::loadFromCMFile(const QString &path)
{
    QNBConfig config;
    bool ok = config.open(path, QIODevice::ReadOnly);
    QByteArray model;
    if (ok) {
        // "config" is the same text in ASCII (ConnectionEdit::configuration).
        const QString key = config.value(QStringLiteral("model")).trimmed().isEmpty()
                                ? QStringLiteral("config")
                                : QStringLiteral("model");
        // The decoder sets ok too, so an unreadable file and a damaged value both end in the
        // branch below.
        model = ConnectionEdit::decodeCMValue(config.value(key), &ok);
    }
    if (!ok) {
        qWarning().noquote() << "[QNBConnection::loadFromCMFile] Error: can`t read the connection model of"
                             << path;
        configureFromString(QString(), QString());  // empty, named like any pool
        return false;
    }
    return configureFromString(QString::fromUtf8(model), config.value(QStringLiteral("name")).trimmed());
}
