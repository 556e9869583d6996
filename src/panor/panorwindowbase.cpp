/*
 * Shows the connection's progress as pages of one stacked widget and reports the operator's
 * choices as signals. The usual path leads from connectRequest through connecting, connected, the
 * key form and fetching to receivedRCC and receivedUI, which shows the form, restores its session
 * and stores the address for the next automatic connection. When the server goes, dropServer takes
 * the form down again. The form, formWidgets, formStack, the loader and the session entries
 * describe the same widgets, so unsetForm and addToSession have to keep them in step.
 */
#include "panorwindowbase.h"

#include "keyform.h"
#include "panorresources.h"
#include "resourcepackage.h"
#include "ui_keyform.h"
#include "ui_panorwindowbase.h"

#include <kel/aboutwindow.h>
#include <kel/keldisplay.h>
#include <shared/tqclientchannel.h>
#include <shared/tqruntime.h>
#include <ui_tools/tqluiloader.h>
#include <widgets/tqlbutton.h>
#include <widgets/tqlstackedwidget.h>
#include <widgets/tqlwidgets.h>

#include <kel/kelutils.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMenu>
#include <QMessageBox>
#include <QResource>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#ifndef TQL_CLIENT_WEB_PAGE
// Used when the build defines no page of its own.
#define TQL_CLIENT_WEB_PAGE "http://localhost"
#endif

namespace {

const QString kTitle = QStringLiteral("TQL Panor");
const QString kLastAddress = QStringLiteral("last_address");
constexpr int SaveIntervalMs = 1000;
constexpr int ReconnectDelayMs = 2000;
constexpr int TrayHideWindowMs = 500;
constexpr int ElideLength = 24;

// The result has exactly length characters when the text is longer, and length must be at least 1.
// With 30 characters and a length of 24, the first 11, the ellipsis and the last 12 remain.
QString elideMiddle(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    const int left = (length - 1) / 2;
    return text.left(left) + QChar(0x2026) + text.right(length - 1 - left);
}

}  // namespace

PanorWindowBase::PanorWindowBase(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PanorWindowBase)
{
    initPanorResources();
    // setupUi also connects the on_object_signal slots by name, so renaming such a slot or its
    // widget silently cuts the connection.
    ui->setupUi(this);
    ui->treeServers->setPanorView();
    setObjectName(QStringLiteral("PanorWindowBase"));
    // Has to be set before setFont below, which sends a FontChange event, and event() reaches
    // through keyForm to its button.
    keyForm = ui->pageKeyForm;

    // The form loader scales the forms' fonts by how much larger the panel's
    // font is than the one forms are drawn with.
    const qreal oldXHeight = QFontMetricsF(font()).xHeight();
    // The old x-height is measured before setFont; afterwards font() would return the panel's own
    // font. With x-heights of 6 and 9, uiScale becomes 1.5.
    const QFont panelFont(QStringLiteral("DejaVu Sans"), 12);
    setFont(panelFont);
    ui->labelStatus->setFont(panelFont);
    const qreal newXHeight = QFontMetricsF(panelFont).xHeight();
    if (oldXHeight > 0 && newXHeight > 0)
        TQRuntime::instance()->uiScale = double(newXHeight / oldXHeight);

    ui->stackedWidget->setCurrentIndex(PageConnect);
    sessionManager.setFile(KEL::userPath(KEL::UserConfig, QStringLiteral("session")));
    // The forms the server sends name the panel widgets; the loader finds
    // them registered.
    TQLWidgets::registerClasses();
    loader = new TQLUiLoader;

    connect(keyForm, &KeyForm::keyProbe, this, &PanorWindowBase::keyProbe);

    // Has no parent, and the tray icon does not take ownership of its context menu, so the
    // destructor deletes both.
    trayMenu = new QMenu;
    copyLinkAction = trayMenu->addAction(QIcon(QStringLiteral(":/icons/edit-copy.png")),
                                         tr("Copy server link"), this, &PanorWindowBase::copyLinkTriggered);
    copyLinkAction->setVisible(false);
    trayMenu->addAction(QIcon(QStringLiteral(":/icons/dialog-cancel.png")), tr("Disconnect"), this,
                        &PanorWindowBase::disconnectTriggered);
    trayMenu->addSeparator();
    trayMenu->addAction(QIcon(QStringLiteral(":/icons/dialog-information.png")), tr("About ..."), this,
                        &PanorWindowBase::aboutTriggered);
    trayMenu->addSeparator();
    trayMenu->addAction(QIcon(QStringLiteral(":/icons/application-exit.png")), tr("Exit"), this,
                        &PanorWindowBase::exitTriggered);
    // Must exist before the first setStatusText, which also sets the tray's tooltip.
    tray = new QSystemTrayIcon;
    tray->setContextMenu(trayMenu);
    tray->setIcon(QIcon(QStringLiteral(":/icons/TQ_panor_remote.png")));
    tray->show();
    connect(tray, &QSystemTrayIcon::activated, this, &PanorWindowBase::trayClicked);

    setStatusText(tr("Idle"));
    // Page 0 is current from the start and emits no change, so discovery is
    // started here.
    ui->treeServers->startBroadcast();
}

// Deletes the form without saving its session, unlike unsetForm; whoever wants the last state kept
// calls saveSession first, as main does. The form goes before the resource package is
// unregistered, because its images may come from there.
PanorWindowBase::~PanorWindowBase()
{
    if (saveTimer)
        killTimer(saveTimer);
    ui->treeServers->stopBroadcast();
    delete form;
    form = nullptr;
    if (rccRegistered && rccFile)
        QResource::unregisterResource(rccFile->fileName());
    sessionManager.clear(false);
    delete trayMenu;
    delete loader;
    tray->hide();
    delete tray;
    delete ui;
}

// ---- Pages and status ---------------------------------------------------------

int PanorWindowBase::currentPage() const
{
    return ui->stackedWidget->currentIndex();
}

void PanorWindowBase::setPage(int page)
{
    ui->stackedWidget->setCurrentIndex(page);
}

QString PanorWindowBase::statusText() const
{
    return ui->labelStatus->text();
}

void PanorWindowBase::setStatusText(const QString &text)
{
    ui->labelStatus_0->setText(text);
    ui->labelStatus->setText(text);
    tray->setToolTip(tr("TQL Panor: %1").arg(text));
}

// Runs only when the page really changes, so setting the current page again restarts nothing.
// Discovery is active on the connect page alone, and the busy icon turns on the status page alone.
void PanorWindowBase::on_stackedWidget_currentChanged(int index)
{
    if (index == PageConnect) {
        ui->treeServers->startBroadcast();
        ui->busyIcon->stop();
        return;
    }
    ui->treeServers->stopBroadcast();
    if (index == PageStatus)
        ui->busyIcon->start();
    else
        ui->busyIcon->stop();
}

// Lets the new text appear before a long step blocks the event loop. User input is held back, but
// timers and other events are handled, so other slots may run before this returns.
void PanorWindowBase::textStatus(QString text)
{
    setStatusText(text);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void PanorWindowBase::setChannel(TQClientChannel *c)
{
    channel = c;
}

// Also false without a channel, which is why callers test channel separately before they take "not
// busy" as leave to connect.
bool PanorWindowBase::channelBusy() const
{
    return channel && (channel->isConnected() || channel->isConnecting());
}

// ---- Connection stages ------------------------------------------------------------

void PanorWindowBase::connecting(QString address)
{
    setStatusText(tr("Connecting to %1 ...").arg(elideMiddle(address, ElideLength)));
}

void PanorWindowBase::connected(PacketServerInfo server)
{
    // Back after the server made room for someone else: the operator may
    // be typing the key, which must not lose its field for the moment the
    // key is checked.
    if (currentPage() != PageKeyForm)
        setPage(PageStatus);
    // Kept for the later stages: receivedUI takes the server's name and address from it, and
    // copyLinkTriggered the link.
    serverInfo = server;
    copyLinkAction->setVisible(server.address.type == TQNetworkTypes::Cloud);
    setStatusText(tr("Check key ..."));
}

void PanorWindowBase::keyRequest(PacketServerInfo server)
{
    setPage(PageKeyForm);
    keyForm->ui->labelServerName->setText(server.projectName);
    // Takes away the notice that serverFull may have left while the operator waited on this page.
    keyForm->setNotice(QString());
    keyForm->ui->lineKey->setFocus();
}

void PanorWindowBase::keyProbed(bool accepted)
{
    // Cleared on either answer, so a refused key has to be typed afresh.
    keyForm->ui->lineKey->clear();
    TQLButton *button = keyForm->ui->buttonCommit;
    if (accepted) {
        keyForm->setMessage(QString());
        button->blink(button->yesColor());
        setPage(PageStatus);
        QGuiApplication::inputMethod()->hide();
    } else {
        // A key refused while the form shows is the one the operator typed;
        // the stored key tried first is refused before the form shows, and
        // the form then opens without a reproach.
        keyForm->setMessage(currentPage() == PageKeyForm ? KeyForm::refusedText() : QString());
        button->blink(button->noColor());
    }
}

void PanorWindowBase::fetching()
{
    setStatusText(tr("Fetching interface ..."));
}

void PanorWindowBase::dropServer()
{
    // 0 means that no timer runs. It is reset along with the kill because Qt may reuse the id, and
    // a later killTimer would then hit another timer.
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
    serverInfo = PacketServerInfo();
    if (form)
        unsetForm();
    form = nullptr;
    formWidgets.clear();
    copyLinkAction->setVisible(false);
}

// Stays on the status page to show the reason, whereas disconnected returns to the connect page
// and may retry.
void PanorWindowBase::connectionLost(QString why)
{
    dropServer();
    setPage(PageStatus);
    setStatusText(why);
}

void PanorWindowBase::serverFull(QString why)
{
    // The key form stays open with the reason on it, so a half-typed key survives until connected
    // is called again; on another page this counts as a lost connection.
    if (currentPage() == PageKeyForm) {
        serverInfo = PacketServerInfo();
        keyForm->setNotice(why);
        setStatusText(why);
        return;
    }
    connectionLost(why);
}

void PanorWindowBase::serverEnded(PacketServerInfo server, QString why)
{
    // Leaves the page and any form alone; only the status text changes and the server list checks
    // that address again.
    setStatusText(why);
    ui->treeServers->probeAgain(server.address);
}

void PanorWindowBase::disconnected()
{
    dropServer();
    setStatusText(tr("Idle"));
    setPage(PageConnect);
    if (ui->checkAutoConnectLast->isChecked()) {
        // The conditions are tested when the two seconds are over, since the operator may have
        // connected elsewhere or cleared the box by then; init checks the box itself.
        QTimer::singleShot(ReconnectDelayMs, Qt::CoarseTimer, this, [this] {
            if (channel && !channelBusy())
                init();
        });
    }
}

// ---- Resources and form ---------------------------------------------------------------

void PanorWindowBase::receivedRCC(QByteArray rcc)
{
    // The old package is unregistered by its file name, so this has to come before rccFile is
    // reset, which deletes the temporary file.
    if (rccRegistered && rccFile)
        QResource::unregisterResource(rccFile->fileName());
    rccRegistered = false;
    rccFile.reset();
    // A project without resources sends an empty package: there is nothing
    // to register (Qt would refuse the empty file and keep a byte of it).
    if (rcc.isEmpty())
        return;
    QString why;
    if (!ResourcePackage::isSound(rcc, &why)) {
        qWarning().noquote().nospace()
            << "[PanorWindowBase::receivedRCC] Warning: damaged resource package refused (" << why
            << "); the form is shown without its images";
        return;
    }
    // A private file of this process (owner-only, made with O_EXCL under a
    // random name): no other user can plant, read or swap it, and a second
    // panel never truncates the package this one has mapped.
    // (Without XDG_RUNTIME_DIR the temporary folder serves as well: the
    // file's name and mode already keep it private.)
    QString dir = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                      ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                      : QString();
    if (dir.isEmpty())
        dir = QDir::tempPath();
    rccFile = std::make_unique<QTemporaryFile>(dir + QStringLiteral("/tql_panor_XXXXXX.rcc"));
    // A short write or a failed flush, as on a full disk, counts as failure, so no truncated
    // package is registered.
    if (!rccFile->open() || rccFile->write(rcc) != rcc.size() || !rccFile->flush()) {
        qWarning().noquote() << "[PanorWindowBase::receivedRCC] Error: can`t write the resource package:"
                             << rccFile->errorString();
        rccFile.reset();
        return;
    }
    // Closing keeps the file on disk; it is removed when rccFile is destroyed, so that object has
    // to live as long as the registration.
    rccFile->close();
    rccRegistered = QResource::registerResource(rccFile->fileName());
    if (!rccRegistered)
        qWarning("[PanorWindowBase::receivedRCC] Warning: the resource package was refused; the "
                 "form is shown without its images");
}

void PanorWindowBase::receivedUI(QByteArray text)
{
    textStatus(tr("Create UI ..."));
    // A form may already be showing when a new one arrives; its state is saved and its loader
    // replaced before the new text is loaded.
    if (form)
        unsetForm();
    QWidget *loaded = loader->load(text, nullptr, true);
    formWidgets = loader->createdWidgets;
    if (!loaded) {
        formWidgets.clear();
        // The error is not critical, so the program keeps running, but disconnectTriggered also
        // clears the automatic connection; otherwise the panel would go on fetching the same form.
        serverError(tr("Can`t load UI!"), false);
        disconnectTriggered();
        return;
    }
    form = loaded;
    // Saved tabs and pages are restored before the form page is shown, so the operator does not
    // see them switch.
    addToSession();
    setForm(form);
    TQLUiLoader::adjust(form);
    emit formLoaded(form, loader);
    setPage(PageForm);
    setStatusText(tr("Connected to \"%1\" (%2)").arg(serverInfo.projectName, serverInfo.address.ipAddress()));
    // Written only after a form has loaded, so init returns to a server that really delivered one.
    // The name-only entries of KeyStore depend on this value too.
    QSettings(QStringLiteral("TQL"), QStringLiteral("Panor"))
        .setValue(kLastAddress, QString(serverInfo.address.fullAddress()));
    ui->treeServers->addServer(serverInfo);
}

void PanorWindowBase::setForm(QWidget *f)
{
    ui->layoutForm->addWidget(f);
    // Takes the first TQLStackedWidget in the order of formWidgets, or null when there is none;
    // the touch window's Back action turns this stack to its first page.
    formStack = nullptr;
    for (QObject *object : qAsConst(formWidgets)) {
        if (auto *stack = qobject_cast<TQLStackedWidget *>(object)) {
            formStack = stack;
            break;
        }
    }
}

// The order matters: the session is saved while the form's widgets still exist, and its entries
// are cleared before those widgets are deleted. The new loader starts without any record of them.
// The save timer may go on running, as timerEvent checks form first.
void PanorWindowBase::unsetForm()
{
    saveSession();
    sessionManager.clear(false);
    formStack = nullptr;
    delete form;
    form = nullptr;
    formWidgets.clear();
    delete loader;
    loader = new TQLUiLoader;
}

bool PanorWindowBase::backTriggered()
{
    return false;
}

// ---- Session ---------------------------------------------------------------------------

void PanorWindowBase::addToExternalSession(SessionManager &session)
{
    session.addButton(ui->checkAutoConnectLast);
}

void PanorWindowBase::saveSession()
{
    sessionManager.save();
}

void PanorWindowBase::addToSession()
{
    // Entries of an earlier form go first, and load comes after all widgets are added, since it
    // can restore only those it knows.
    sessionManager.clear(false);
    for (QObject *object : qAsConst(formWidgets)) {
        if (auto *tabs = qobject_cast<QTabWidget *>(object))
            sessionManager.addTabWidget(tabs);
        else if (auto *pages = qobject_cast<QStackedWidget *>(object))
            sessionManager.addStackedWidget(pages);
    }
    sessionManager.load(false);
    // Started after load, so that a tick cannot store the form's initial pages over the saved
    // ones. An older timer is ended first, which leaves one timer per window.
    if (saveTimer)
        killTimer(saveTimer);
    saveTimer = startTimer(SaveIntervalMs, Qt::CoarseTimer);
}

void PanorWindowBase::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == saveTimer) {
        // A hidden form is skipped here because hideEvent has already saved it.
        if (form && form->isVisible())
            saveSession();
        return;
    }
    QWidget::timerEvent(e);
}

void PanorWindowBase::hideEvent(QHideEvent *e)
{
    saveSession();
    QWidget::hideEvent(e);
}

void PanorWindowBase::closeEvent(QCloseEvent *e)
{
    QWidget::closeEvent(e);
    // With a tray, closing only hides the window and the program runs on, since main turns off
    // quitting with the last window. Without one there would be no way to bring the window back,
    // so the program ends.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        exitTriggered();
}

bool PanorWindowBase::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
        keyForm->ui->buttonCommit->setIconSize(preferredIconSize(2.0f, this));
        break;
    case QEvent::ActivationChange:
        // Restarted when the window gains and when it loses activation; trayClicked reads the time
        // since then.
        activationTimer.restart();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

// ---- Automatic connection -------------------------------------------------------------

void PanorWindowBase::init()
{
    if (!ui->checkAutoConnectLast->isChecked())
        return;
    const QString address =
        QSettings(QStringLiteral("TQL"), QStringLiteral("Panor")).value(kLastAddress).toString();
    if (!address.isEmpty())
        emit connectRequest(address);
}

void PanorWindowBase::on_checkAutoConnectLast_toggled(bool on)
{
    // Has main save the choice at once instead of at exit; the connection then starts right away
    // if there is an idle channel.
    emit saveExternalSession();
    if (on && channel && !channelBusy())
        init();
}

void PanorWindowBase::on_treeServers_serverSelected(const PacketServerInfo &server)
{
    if (!server.address.host.isEmpty())
        emit connectRequest(server.address.fullAddress());
}

// ---- Messages -----------------------------------------------------------------------------

void PanorWindowBase::serverError(QString message, bool critical)
{
    // The box blocks this call until it is dismissed, while its own event loop goes on handling
    // events, so other slots may run meanwhile. A critical error ends the program only after that.
    QMessageBox::critical(nullptr, kTitle, message, QMessageBox::Ok);
    if (critical)
        QCoreApplication::exit(1);
}

void PanorWindowBase::syncVersionFailed(int serverVersion)
{
    serverError(
        tr("Mismatch version!\nMy %1 != %2 server!").arg(TQNetworkTypes::SyncVersion).arg(serverVersion),
        false);
    // Another attempt would meet the same version, so the automatic connection is switched off as
    // well.
    disconnectTriggered();
}

// ---- Packages -------------------------------------------------------------------------------

bool PanorWindowBase::askForDownloadNewPackage()
{
    // Cancel is the default button, so pressing Enter by habit starts no download.
    return QMessageBox::question(nullptr, kTitle, tr("New package available, download from server?"),
                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
           == QMessageBox::Yes;
}

void PanorWindowBase::packageDownloadStarted()
{
    setPage(PageDownload);
}

void PanorWindowBase::packageDownloadFinished()
{
    setPage(PageStatus);
}

void PanorWindowBase::packageNoSuchOnServer(bool forced)
{
    // The flag is inverted: without forced the error is critical and ends the program with code 1,
    // with forced the panel stays open.
    serverError(tr("No package on server!\nCall to administrator"), !forced);
}

void PanorWindowBase::packageReady(QString path, bool forced)
{
    // The package is only shown, never opened: the operator installs it
    // after checking where it came from.
    QString text = tr("New package downloaded to\n\"%1\"").arg(QDir::toNativeSeparators(path));
    if (!forced)
        text += QLatin1Char('\n') + tr("Please, install new package");
    QMessageBox::information(nullptr, kTitle, text, QMessageBox::Ok);
    // Goes back to the form if one is loaded; otherwise the current page stays.
    if (form)
        setPage(PageForm);
}

// ---- Tray menu ---------------------------------------------------------------------------------

QString PanorWindowBase::webPage()
{
    return QStringLiteral(TQL_CLIENT_WEB_PAGE);
}

void PanorWindowBase::copyLinkTriggered()
{
    if (serverInfo.address.type != TQNetworkTypes::Cloud)
        return;
    // The address is percent-encoded because it may hold characters with a meaning in a URL:
    // "@cloud name" becomes "%40cloud%20name".
    QGuiApplication::clipboard()->setText(
        webPage() + QStringLiteral("/panor/?address=")
            + QString::fromLatin1(QUrl::toPercentEncoding(serverInfo.addressText)),
        QClipboard::Clipboard);
}

void PanorWindowBase::disconnectTriggered()
{
    // Cleared before the request goes out, so that disconnected finds the box unticked and does
    // not schedule a reconnection.
    ui->checkAutoConnectLast->setChecked(false);
    emit disconnectRequest();
    emit hideMenuRequest();
    setStatusText(tr("Idle"));
}

void PanorWindowBase::aboutTriggered()
{
    emit hideMenuRequest();
    AboutWindow::show();
}

void PanorWindowBase::exitTriggered()
{
    // Unlike disconnectTriggered, this leaves the automatic connection ticked, so the next start
    // can use it.
    emit disconnectRequest();
    emit hideMenuRequest();
    emit exited();
    QCoreApplication::exit(0);
}

void PanorWindowBase::trayClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    // Clicking the tray can itself take activation from the window, so isActiveWindow would not
    // tell whether it was in front. A change under 500 ms ago is taken to mean that it was: after
    // 80 ms the window hides, after 3 seconds it is brought forward.
    if (isVisible() && activationTimer.isValid() && activationTimer.elapsed() < TrayHideWindowMs) {
        hide();
        return;
    }
    showNormal();
    activateWindow();
    raise();
    setFocus(Qt::OtherFocusReason);
}
