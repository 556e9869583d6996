#pragma once
// Qt face of the device pool: an NBConnection that is a QObject and reports
// what its devices read as Qt signals.
//
// The signals are emitted on the devices' read threads; receivers in other
// threads get them queued (automatic connections). Loading a model names the
// object after the model ("conn" for a model without a name), since
// listeners such as the script connection ignore a pool without a name.

#include <kel/kel_export.h>
#include <neb/nbconnection.h>

#include <QByteArray>
#include <QObject>
#include <QString>

class KEL_EXPORT QNBConnection : public QObject, public NBConnection
{
    Q_OBJECT

public:
    explicit QNBConnection(const QString &name = QString(), QObject *parent = nullptr);
    ~QNBConnection() override;

    // Loads a connection model file (".cm": toolkit key = value text whose
    // "model" key holds the model compressed and in Base64). The pool takes
    // the file's "name" when it has one. A missing or damaged file logs an
    // error line and leaves the pool empty (false).
    bool loadFromCMFile(const QString &path);

signals:
    // A chunk read from a device, with the device's full path.
    void qDataReceivedEvent(QString fullPath, QByteArray data);
    // A frame cut by a packet filter, with the filter's name.
    void qPacketReceivedEvent(QString filter, QByteArray data);

protected:
    void dataReceived(NBIODevice *device, const QString &fullPath, const QByteArray &data) override;
    void packetReceived(const QString &filter, const QByteArray &packet) override;
    void modelLoaded() override;
};
