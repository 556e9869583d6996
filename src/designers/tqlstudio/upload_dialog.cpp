#include "upload_dialog.h"
#include "tql_studio_ui.h"

#include <neb/nbbinarystream.h>
#include <shared/tqbase.h>
#include <shared/tqprotocol.h>
#include <shared/tqserverstreewidget.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using TQProtocol::AdminPacket;

UploadDialog::UploadDialog(QWidget *parent)
    : QDialog(parent)
    , treeServers(new TQServersTreeWidget(this))
    , labelState(new QLabel(this))
    , buttonUpload(
          new QPushButton(QIcon(QStringLiteral(":/icons/run-build-install-root.png")), tr("Upload"), this))
    , buttonCancel(new QPushButton(QIcon(QStringLiteral(":/icons/dialog-cancel.png")), tr("Cancel"), this))
    , m_channel(false)
{
    loadStudioIcons();
    setWindowTitle(tr("Upload assembly"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/MH_designer.png")));
    resize(782, 542);
    treeServers->setObjectName(QStringLiteral("treeServers"));
    labelState->setObjectName(QStringLiteral("labelState"));
    buttonUpload->setObjectName(QStringLiteral("buttonUpload"));
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonUpload->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->addWidget(new QLabel(tr("Select server:"), this));
    layout->addWidget(treeServers);
    layout->addWidget(labelState);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(buttonUpload);
    row->addWidget(buttonCancel);
    layout->addLayout(row);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);
    labelState->setText(tr("Waiting for your click"));

    m_channel.setID(generateID());
    // The channel raises its events on its own threads: they are posted to
    // this dialog, which runs them in order on the GUI thread.
    m_channel.connectEvent(QStringLiteral("connected"), [this](int) {
        QMetaObject::invokeMethod(
            this, [this] { connected(); }, Qt::QueuedConnection);
    });
    m_channel.connectEvent(QStringLiteral("disconnected"), [this](int) {
        QMetaObject::invokeMethod(
            this, [this] { disconnected(); }, Qt::QueuedConnection);
    });
    m_channel.connectEvent(QStringLiteral("dataReceived"), [this](const NBByteArray &data) {
        const QByteArray bytes = data;
        QMetaObject::invokeMethod(
            this, [this, bytes] { receiveEvent(bytes); }, Qt::QueuedConnection);
    });
    // The status says when nothing answers, and stops saying it once a
    // server does; a connection in progress keeps its own status.
    connect(treeServers, &TQServersTreeWidget::noServerAnswers, this, [this] {
        if (state() == tr("Waiting for your click"))
            setState(noServerText());
    });
    connect(treeServers, &TQServersTreeWidget::serverAnswered, this, [this] {
        if (state() == noServerText())
            setState(tr("Waiting for your click"));
    });
    treeServers->startBroadcast();
}

QString UploadDialog::noServerText()
{
    return tr("No server answers on this machine or its networks: start one, or add its address");
}

UploadDialog::~UploadDialog()
{
    treeServers->stopBroadcast();
    m_channel.stop();
    // Events posted by the channel before it stopped die with the dialog.
}

void UploadDialog::exec(const QByteArray &package)
{
    m_package = package;
    if (m_package.isEmpty())
        return;
    QDialog::exec();
}

void UploadDialog::setState(const QString &text)
{
    labelState->setText(text);
    QCoreApplication::processEvents();
}

QString UploadDialog::state() const
{
    return labelState->text();
}

void UploadDialog::on_buttonUpload_clicked()
{
    treeServers->selectCurrentServer();
}

void UploadDialog::on_treeServers_serverSelected(PacketServerInfo info)
{
    m_channel.dataStop();
    m_sent = false;
    if (!info.isValid())
        return;
    setState(tr("Connect to server %1 (%2) ...").arg(info.projectName, info.address.fullAddress()));
    m_channel.connectToServer(info.address);
}

void UploadDialog::connected()
{
    bool ok = false;
    const QString password = QInputDialog::getText(this, tr("Upload assembly"), tr("Input admin password:"),
                                                   QLineEdit::Password, QString(), &ok);
    if (!ok) {
        setState(tr("Waiting for your click"));
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    PacketIdentification ident = PacketIdentification::makeLocal(4, 1, 3);
    ident.passwordHash = passwordHash(NBString::fromUtf8(password.toUtf8()));
    QGuiApplication::restoreOverrideCursor();
    setState(tr("Send identification ..."));
    NBBinaryStream<> record;
    record << ident;
    m_channel.dataSend(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::Identification) + record.data());
}

void UploadDialog::disconnected()
{
    // A lost connection leaves no stale progress text behind.
    m_sent = false;
    setState(tr("Waiting for your click"));
}

void UploadDialog::receiveEvent(QByteArray data)
{
    const int id = TQNetworkTypes::takeHeader(data);
    if (id < 0)
        return;
    if (id == TQProtocol::packetId(AdminPacket::AdminPasswordAccepted)) {
        // The package goes to a server that has taken the password, never
        // to one that has not answered yet.
        if (!m_sent) {
            m_sent = true;
            setState(tr("Send .baf ..."));
            NBBinaryStream<> body;
            body << m_package;
            m_channel.dataSend(TQNetworkTypes::makeHeader(AdminPacket::AdminUpload) + body.data());
        }
        return;
    }
    if (id == 17) {
        QMessageBox::critical(this, tr("Upload baf"), tr("Invalid network version"));
    } else if (id == TQProtocol::packetId(AdminPacket::AdminUploadAccepted)) {
        QMessageBox::information(this, tr("Upload baf"), tr("Success :-)"));
        setState(tr("Waiting for your click"));
        done(1);
        return;
    } else if (id == TQProtocol::packetId(AdminPacket::AdminUploadRefused)) {
        QMessageBox::critical(this, tr("Upload baf"), tr("Something goes wrong :-("));
    } else if (id == TQProtocol::packetId(AdminPacket::AdminPasswordRefused)) {
        QMessageBox::critical(this, tr("Upload baf"), tr("Invalid admin password"));
    }
    // Any other reply, before the password was taken or after, also ends
    // the step shown: the state text never claims a send still under way.
    setState(tr("Waiting for your click"));
}
