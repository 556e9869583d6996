#include "upload_dialog.h"
#include "tql_studio_ui.h"

#include <neb/nbbinarystream.h>
#include <shared/tqbase.h>
#include <shared/tqknownservers.h>
#include <shared/tqprotocol.h>
#include <shared/tqserverstreewidget.h>

#include <QDebug>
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
    m_channel.connectEvent(
        QStringLiteral("serverIdentity"), [this](const NBByteArray &key, const NBString &problem) {
            const QByteArray bytes = key;
            const QString why = problem;
            QMetaObject::invokeMethod(
                this, [this, bytes, why] { identified(bytes, why); }, Qt::QueuedConnection);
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

QString UploadDialog::notReachedText(const PacketServerInfo &server)
{
    return tr("Server %1 (%2) did not take the connection: check that it runs, then click Upload again")
        .arg(server.projectName, server.address.fullAddress());
}

QString UploadDialog::connectionLostText(const PacketServerInfo &server)
{
    return tr("Server %1 (%2) closed the connection before it answered: click Upload to try again")
        .arg(server.projectName, server.address.fullAddress());
}

UploadDialog::~UploadDialog()
{
    treeServers->stopBroadcast();
    m_channel.stop();
    wipeHash();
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

void UploadDialog::setStep(Step step)
{
    m_step = step;
    if (step == Waiting)
        wipeHash();
}

void UploadDialog::wipeHash()
{
    m_hash.fill('\0');
    m_hash.clear();
}

void UploadDialog::on_buttonUpload_clicked()
{
    treeServers->selectCurrentServer();
}

void UploadDialog::on_treeServers_serverSelected(PacketServerInfo info)
{
    m_channel.dataStop();
    setStep(Waiting);
    if (!info.isValid())
        return;
    bool ok = false;
    const QString password = QInputDialog::getText(this, tr("Upload assembly"), tr("Input admin password:"),
                                                   QLineEdit::Password, QString(), &ok);
    if (!ok) {
        setState(tr("Waiting for your click"));
        return;
    }
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QByteArray typed = password.toUtf8();
        m_hash = passwordHash(NBString::fromUtf8(typed));
        typed.fill('\0');
        QGuiApplication::restoreOverrideCursor();
    }
    m_server = info;
    setStep(Connecting);
    setState(tr("Connect to server %1 (%2) ...").arg(info.projectName, info.address.fullAddress()));
    m_channel.connectToServer(info.address);
}

void UploadDialog::connected()
{
    // A connection given up meanwhile (another server chosen, a failed
    // attempt) sends nothing.
    if (m_step != Connecting)
        return;
    // The password's hash is the administrator's credential: it goes only
    // to the server known by this name and address, over keys only the two
    // ends know.
    setStep(Proving);
    setState(tr("Check the server's identity ..."));
    m_channel.requestIdentity();
}

void UploadDialog::identified(const QByteArray &key, const QString &problem)
{
    if (m_step != Proving)
        return;
    QString why;
    if (!TQKnownServers().mayTrust(m_server.projectName, m_server.address.fullAddress(), key, problem,
                                   &why)) {
        qWarning().noquote() << "[UploadDialog::identified] Error:" << why;
        m_channel.dataStop();
        setStep(Waiting);
        setState(why);
        QMessageBox::critical(this, tr("Upload baf"), why);
        return;
    }
    m_identity = key;
    PacketIdentification ident = PacketIdentification::makeLocal(4, 1, 3);
    ident.passwordHash = m_hash;
    wipeHash();
    setStep(Identifying);
    setState(tr("Send identification ..."));
    NBBinaryStream<> record;
    record << ident;
    ident.passwordHash.fill('\0');
    m_channel.dataSend(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::Identification) + record.data());
}

void UploadDialog::disconnected()
{
    // After the server's answer the connection may end: that is no news.
    const Step step = m_step;
    setStep(Waiting);
    if (step == Connecting)
        setState(notReachedText(m_server));
    else if (step != Waiting)
        setState(connectionLostText(m_server));
}

void UploadDialog::receiveEvent(QByteArray data)
{
    const int id = TQNetworkTypes::takeHeader(data);
    // The server record answers the identity request (whose proof came
    // before it): no reply to the upload.
    if (id < 0 || id == TQProtocol::packetId(TQProtocol::DataPacket::ServerInfo))
        return;
    if (id == TQProtocol::packetId(AdminPacket::AdminPasswordAccepted)) {
        // The package goes to a server that has taken the password, never
        // to one that has not answered yet.
        if (m_step == Identifying) {
            TQKnownServers().remember(m_server.projectName, m_server.address.fullAddress(), m_identity);
            setStep(Sending);
            setState(tr("Send .baf ..."));
            NBBinaryStream<> body;
            body << m_package;
            m_channel.dataSend(TQNetworkTypes::makeHeader(AdminPacket::AdminUpload) + body.data());
        }
        return;
    }
    // Any other reply, before the password was taken or after, ends the
    // step shown: the state text never claims a send still under way, and
    // the server closing the connection after its answer says nothing more.
    setStep(Waiting);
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
    setState(tr("Waiting for your click"));
}
