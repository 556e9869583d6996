#include "server.h"

#include "ui_server.h"
#include <kel/kelutils.h>
#include <neb/nbcout.h>
#include <neb/nbversion.h>
#include <shared/tqbase.h>
#include <shared/tqpackages.h>
#include <shared/tqruntime.h>

#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QThread>
#include <QTimerEvent>

namespace {

constexpr int ListIntervalMs = 1000;
constexpr int LogIntervalMs = 100;
}  // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires. The window lives in a
// static library: its resources are registered by hand.
static void initServerResources()
{
    Q_INIT_RESOURCE(server);
}

Server::Server(bool reservation)
    : EMainWindow(nullptr)
    , ui(new Ui_Server)
    , core(reservation)
{
    initServerResources();
    ui->setupUi(this);
    core.logs.windowReadsLog = true;
    TQPackages::instance();

    ui->labelVersion->setText(
        QStringLiteral("NEB %1   Qt %2   TQL %3   TQL_UI_SYNC %4")
            .arg(QLatin1String(NBVersion()), QLatin1String(qVersion()), QLatin1String(TQLVersionText))
            .arg(TQNetworkTypes::SyncVersion));
    ui->textDebug->installEventFilter(this);
    ui->labelCloudName->setText(getThisCloudName());

    debugMenu = new QMenu(this);
    debugMenu->addAction(ui->actionClearDebug);

    categories = {{TQServer::LogInfo, QStringLiteral("info")},
                  {TQServer::LogSuccess, QStringLiteral("ok")},
                  {TQServer::LogWarning, QStringLiteral("warn")},
                  {TQServer::LogError, QStringLiteral("error")}};
    ui->logView->registerCategory(tr("Info"), QStringLiteral("info"),
                                  QImage(QStringLiteral(":/icons/dialog-information.png")), QBrush(),
                                  QBrush(), false);
    ui->logView->registerCategory(tr("Success"), QStringLiteral("ok"),
                                  QImage(QStringLiteral(":/icons/dialog-ok-apply.png")), QBrush(),
                                  QBrush(QColor(0xd0, 0xff, 0xd0)), false);
    ui->logView->registerCategory(tr("Warning"), QStringLiteral("warn"),
                                  QImage(QStringLiteral(":/icons/dialog-warning.png")), QBrush(),
                                  QBrush(QColor(0xff, 0xff, 0xa0)), false);
    ui->logView->registerCategory(tr("Error"), QStringLiteral("error"),
                                  QImage(QStringLiteral(":/icons/dialog-error.png")), QBrush(),
                                  QBrush(QColor(0xff, 0xd0, 0xd0)), false);

    connect(&core.engine, &TQLScriptEngine::variableHistoryAdded, this, &Server::variableHistoryAdded,
            Qt::DirectConnection);
    connect(&core.engine, &TQLScriptEngine::variableHistoryRemoved, this, &Server::variableHistoryRemoved,
            Qt::DirectConnection);
    connect(&core, &ServerCore::loadedUI, this, &Server::loadedUI);
    connect(&core, &ServerCore::loadedDAT, this, &Server::loadedDAT);
    connect(&core, &ServerCore::loadedCM, this, &Server::loadedCM);
    connect(&core, &ServerCore::loadedVAR, this, &Server::loadedVAR);
    connect(&core, &ServerCore::startedAsMain, this, &Server::startedAsMain);
    connect(&core, &ServerCore::startedAsReserve, this, &Server::startedAsReserve);

    core.engine.setLogView(ui->logView);

    session().setFile(KEL::userPath(KEL::UserConfig, QStringLiteral("session")));
    session().addEntry(objectName(), this);
    loadSession();

    listTimer = startTimer(ListIntervalMs, Qt::CoarseTimer);
    logTimer = startTimer(LogIntervalMs, Qt::CoarseTimer);
}

Server::~Server()
{
    delete debugMenu;
    debugMenu = nullptr;
    // The core goes next (with the form it owns), then the views.
}

void Server::prepare()
{
    // A window never shown needs no tree; for a large project its items
    // and their text layout were a good part of the start.
    if (noGraphics)
        return;
    ui->objectTree->create(TQRuntime::instance()->serverData.root);
}

void Server::disableGraphics()
{
    ui->dockVariables->hide();
    // The engine keeps no switch of its own for its console lines: without
    // a log view it writes them to the debug stream only.
    core.engine.setLogView(nullptr);
    noGraphics = true;
}

void Server::showVariables()
{
    if (noGraphics)
        return;
    TQLVariablesDatabase &database = core.engine.variablesDatabase();
    for (int i = 0; i < ui->treeVariables->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ui->treeVariables->topLevelItem(i);
        const QPair<qint64, double> value = database.getVariableValue(item->text(0));
        item->setText(1, QString::number(value.second, 'g', 6));
        item->setText(
            2, QDateTime::fromMSecsSinceEpoch(value.first).toString(QStringLiteral("dd.MM.yyyy  hh:mm:ss")));
    }
}

// ---- Core signals -------------------------------------------------------------------

void Server::loadedUI()
{
    if (!core.project.formWidget)
        return;
    // A form whose size got lost on loading opens at its size hint.
    const QSize formSize = core.project.formWidget->size().expandedTo(core.project.formWidget->sizeHint());
    QMdiSubWindow *sub = ui->mdiArea->addSubWindow(core.project.formWidget);
    core.project.formWidget->show();
    // No close button: the form is the server's own copy and stays.
    sub->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint
                        | Qt::WindowMaximizeButtonHint);
    sub->installEventFilter(this);
    sub->move(0, 0);
    sub->show();
    // The sub-window starts at its minimum: the form gets back the size it
    // was drawn with, plus the sub-window's frame.
    sub->resize(sub->sizeHint() + (formSize - core.project.formWidget->sizeHint()));
}

void Server::loadedDAT()
{
    ui->labelProject->setText(core.project.projectName);
    ui->labelKey->setText(core.project.accessKey);
}

void Server::loadedCM() {}

void Server::loadedVAR()
{
    if (noGraphics)
        return;
    ui->treeVariables->clear();
    for (const TQL::ScriptVariable &variable : qAsConst(core.project.projectVariables))
        new QTreeWidgetItem(ui->treeVariables, QStringList{variable.name});
    showVariables();
}

void Server::startedAsMain()
{
    ui->labelRole->setText(tr("Main"));
    ui->labelRole->setIcon(QIcon(QStringLiteral(":/icons/led_on.png")));
}

void Server::startedAsReserve()
{
    ui->labelRole->setText(tr("Reserve"));
    ui->labelRole->setIcon(QIcon(QStringLiteral(":/icons/led_3.png")));
}

void Server::variableHistoryAdded(QString, QPair<QDateTime, double>)
{
    // Values stored by scripts arrive on this thread; values stored
    // elsewhere must not touch the views from there.
    if (QThread::currentThread() == thread())
        showVariables();
    else
        QMetaObject::invokeMethod(this, &Server::showVariables, Qt::QueuedConnection);
}

void Server::variableHistoryRemoved(QString, int)
{
    if (QThread::currentThread() == thread())
        showVariables();
    else
        QMetaObject::invokeMethod(this, &Server::showVariables, Qt::QueuedConnection);
}

// ---- Buttons --------------------------------------------------------------------------

void Server::on_buttonKeyShow_pressed()
{
    ui->labelKey->setEchoMode(QLineEdit::Normal);
}

void Server::on_buttonKeyShow_released()
{
    ui->labelKey->setEchoMode(QLineEdit::Password);
}

void Server::on_buttonRestart_clicked()
{
    emit core.zeroFailure();
    // After this handler has returned: the restart deletes this window.
    QMetaObject::invokeMethod(this, &Server::restartRequest, Qt::QueuedConnection);
}

void Server::on_buttonCloudNameCopy_clicked()
{
    QGuiApplication::clipboard()->setText(ui->labelCloudName->text());
}

// ---- Events ---------------------------------------------------------------------------

bool Server::eventFilter(QObject *object, QEvent *event)
{
    if (object == ui->textDebug && event->type() == QEvent::ContextMenu) {
        debugMenu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    if (event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return EMainWindow::eventFilter(object, event);
}

void Server::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == listTimer) {
        // Copies (implicitly shared) under the core lock; the views are
        // rebuilt after it is released.
        QVector<ServerDeviceInfo> devices;
        QVector<ServerClientInfo> clients;
        {
            NBMutexLocker lock(core.clientsMutex);
            devices = core.deviceInfos;
            clients = core.clientInfos;
        }
        ui->widgetDevices->set(devices);
        ui->widgetClients->set(clients);
    } else if (event->timerId() == logTimer) {
        drainLog();
    } else {
        EMainWindow::timerEvent(event);
    }
}

void Server::drainLog()
{
    const QList<LogEntry> entries = core.logs.takeWindowLog();
    for (const LogEntry &entry : entries) {
        const QString line = QStringLiteral("%1 - %2").arg(entry.time.toString(Qt::TextDate), entry.text);
        // A window never shown keeps no lines: its 10,000 would be
        // megabytes that no one reads.
        if (!noGraphics)
            ui->logView->addText(line, categories.value(entry.type));
        // Under systemd the journal files it with the entry's kind.
        if (entry.type == TQServer::LogError)
            qCDebug(nbErrorLines).noquote() << "log:" << line;
        else if (entry.type == TQServer::LogWarning)
            qCDebug(nbWarningLines).noquote() << "log:" << line;
        else
            qDebug().noquote() << "log:" << line;
    }
}

void Server::closeEvent(QCloseEvent *event)
{
    saveSession();
    session().clear(true);
    EMainWindow::closeEvent(event);
}
