/*
 * Keeps the last status text and answers the two package slots with message boxes. Both slots can
 * run the same sequence: a box that blocks until it is answered, then openAPK(), then a request to
 * end the event loop with code 0. The remaining slots have empty bodies.
 */
#include "androidlayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

const QString kTitle = QStringLiteral("TQL Panor");

}  // namespace

AndroidLayer *AndroidLayer::instance()
{
    static AndroidLayer *layer = new AndroidLayer;
    return layer;
}

AndroidLayer::AndroidLayer()
{
    registerClass(QStringLiteral("AndroidLayer"));
}

void AndroidLayer::init() {}

void AndroidLayer::openAPK(const QString & /*path*/) {}

void AndroidLayer::connectedToServer(PacketServerInfo /*si*/) {}

void AndroidLayer::startService() {}

void AndroidLayer::notify(QString /*s*/) {}

void AndroidLayer::status(QString s)
{
    if (s != m_status)
        m_status = s;
}

void AndroidLayer::packageExists(QString path)
{
    QMessageBox::information(nullptr, kTitle, QStringLiteral("Please, install new package"), QMessageBox::Ok);
    openAPK(path);
    QCoreApplication::exit(0);
}

void AndroidLayer::packageReady(QString path, bool forced)
{
    QString text = tr("New package downloaded to\n\"%1\"").arg(path);
    if (!forced)
        text += QLatin1Char('\n') + tr("Please, install new package");
    QMessageBox::information(nullptr, kTitle, text, QMessageBox::Ok);
    // A forced package is only announced; the program keeps running.
    if (forced)
        return;
    // Passes the bare name, "/tmp/a.apk" becoming "a.apk", while packageExists() passes its path
    // unchanged.
    openAPK(QFileInfo(path).fileName());
    QCoreApplication::exit(0);
}

void AndroidLayer::showDialog(QString /*def*/) {}

void AndroidLayer::sendLang() {}

void AndroidLayer::queryIntent() {}
