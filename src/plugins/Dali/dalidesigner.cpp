// The DALI designer window: construction and destruction, the block-editor
// interface (document, session, address, device notifications), the room
// view's tools, copy and paste, the lamp pictures and the group names. The
// bus side is dalidesigner_bus.cpp, the ballast editors
// dalidesigner_editors.cpp.

#include "dalidesigner.h"

#include "apply_dialog.h"
#include "ballast_collection.h"
#include "dalipreferences.h"
#include "modify_dialog.h"
#include "query_dialog.h"
#include "special_dialog.h"

#include <device_widget/devicewidget.h>
#include <kel/kelutils.h>
#include <widgets/tqlbutton.h>

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDebug>
#include <QHeaderView>
#include <QMouseEvent>

#include <cmath>

// Outside any namespace, as Q_INIT_RESOURCE requires: the pictures and
// icons live in the plug-in library's own resources.
static void initDaliResources()
{
    Q_INIT_RESOURCE(dali);
}

namespace {

// Rounds to the nearest multiple of 10 with halves going up: 14 gives 10, 15 gives 20, and -15
// gives floor(-1.0) * 10 = -10.
double onGrid(double v)
{
    return 10 * std::floor(v / 10 + 0.5);
}

// The row counts from 0 and the label from 1, so row 0 named Hall reads "1: Hall". The name goes
// in last, so a percent sign in it is not taken for a placeholder.
QString groupLabel(int row, const QString &name)
{
    return QStringLiteral("%1: %2").arg(row + 1).arg(name);
}

}  // namespace

// The order matters: the dialogs exist before the session manager takes their check boxes,
// setupUi() runs before any widget is touched, and the handlers are registered by name before the
// driver's events are connected to them.
DALIDesigner::DALIDesigner(QWidget *parent)
    : QMainWindow(parent)
    , NBObject(QStringLiteral("DALIDesigner"))
{
    // preparePixmaps() below loads its pictures from resource paths, so the resources have to be
    // registered first.
    initDaliResources();
    DALICore *core = DALICore::instance();
    registerClass(QStringLiteral("DALIDesigner"));
    registerHandler(QStringLiteral("writeRequest"), this, &DALIDesigner::writeRequest,
                    {QStringLiteral("data")});
    registerHandler(QStringLiteral("readRequest"), this, &DALIDesigner::readRequest,
                    {QStringLiteral("data")});

    preferences.open(KEL::userPath(0, QStringLiteral("dali_designer")), QIODevice::ReadWrite);
    addPreferenceDefaults();
    preferencesDialog = std::make_unique<DALIDesignerPreferences>();
    applyDialog = std::make_unique<DALIApplyDialog>();
    modifyDialog = std::make_unique<DALIModifyDialog>();
    specialDialog = std::make_unique<DALISpecialDialog>();
    queryDialog = std::make_unique<DALIQueryDialog>();

    setupUi(this);
    applyDialog->designer = this;
    specialDialog->designer = this;
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    // The plan takes what the window gains.
    splitterDaliMain->setStretchFactor(0, 0);
    splitterDaliMain->setStretchFactor(1, 1);
    splitterDaliMain->setStretchFactor(2, 0);
    splitterDaliMain->setSizes({380, 560, 340});

    // The collection belongs to the shared core and not to this window, so the destructor has to
    // clear this pointer again.
    core->ballasts.view = blockView;

    editEnabled = true;
    busIdle = true;
    blinkPhase = false;
    toolMode = 0;

    // All 16 entries must be there from the start, because setGroupName() writes to groupLabels by
    // index.
    for (int n = 0; n < BallastItem::GroupCount; ++n)
        groupLabels.append(groupLabel(n, QString()));
    groupModel.setStringList(groupLabels);
    // Both combo boxes share one model, so a renamed group shows in both after a single change.
    comboGroupLevel->setModel(&groupModel);
    comboGroupSelect->setModel(&groupModel);

    // Kept without a suffix, because reset() builds the title from it; adding to the current title
    // would pile up a suffix with each reset.
    baseTitle = windowTitle();

    buttonSearchOptions->setMenu(menuSearch_options);
    mainMenu->removeAction(menuSearch_options->menuAction());
    // Qt's menu bar shows a menu's icon in place of its title: the menus
    // left on the bar go by their titles alone.
    for (QMenu *menu : {menuBallasts, menuTools, menuSelection})
        menu->setIcon(QIcon());

    auto *tools = new QActionGroup(this);
    tools->setExclusive(true);
    for (QAction *action : {actionSelection, actionAdd_ballasts}) {
        tools->addAction(action);
        connect(action, SIGNAL(triggered()), this, SLOT(toolSelected()));
    }

    treeBallastScenes->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    treeBallastScenes->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    treeGroupNames->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // load() and save() use topLevelItem(n) for all 16 groups without a null check, so these rows
    // must exist and stay.
    for (int n = 1; n <= BallastItem::GroupCount; ++n)
        treeGroupNames->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(n), QString()}));

    buttonSearch->setProperty("_search", false);
    preferencesDialog->nbConfigWidget->setQNBConfig(&preferences);

    prepareGroups();
    preparePixmaps();

    // Mouse, context menu and drop events arrive at the view's viewport and not at the view
    // itself, so the filter sits there.
    blockView->viewport()->installEventFilter(this);

    for (TQLButton *button : {buttonGroupSelect0, buttonGroupSelect1, buttonGroupSelect2, buttonGroupSelect3})
        connect(button, SIGNAL(clicked()), this, SLOT(selectGroupClicked()));
    for (TQLButton *button :
         {buttonStatusSelect0, buttonStatusSelect1, buttonStatusSelect2, buttonStatusSelect3})
        connect(button, SIGNAL(clicked()), this, SLOT(selectStatusClicked()));

    // The scan runs in its own thread; queued delivery brings these three signals to the GUI
    // thread, where widgets may be touched. BallastData passes through the event queue as a copy
    // and so has to be a registered meta type.
    connect(&core->logic, SIGNAL(searchProgress(int)), progressSearchBallasts, SLOT(setValue(int)),
            Qt::QueuedConnection);
    connect(&core->logic, SIGNAL(searchFinished()), this, SLOT(searchFinished()), Qt::QueuedConnection);
    connect(&core->logic, SIGNAL(addressFound(BallastData)), this, SLOT(addressFound(BallastData)),
            Qt::QueuedConnection);
    connect(blockView, SIGNAL(copyBlocksRequest(QList<BlockItem *>, QPointF)), this,
            SLOT(copyBlocksRequest(QList<BlockItem *>, QPointF)));
    connect(blockView->scene(), SIGNAL(selectionChanged()), this, SLOT(selectionChanged()));
    connect(&core->ballasts, SIGNAL(checkDone()), this, SLOT(checkDone()));
    // A change in the number of ballasts applies the lock again, so that a ballast added while
    // moving is blocked is locked as well.
    connect(&core->ballasts, SIGNAL(itemsCountChanged(int)), this, SLOT(setBlockMove()));
    connect(actionBlock_move, SIGNAL(toggled(bool)), this, SLOT(setBlockMove()));
    NBObject::connectEvent(&core->driver, QStringLiteral("writeRequest"), this,
                           QStringLiteral("writeRequest"));
    NBObject::connectEvent(&core->driver, QStringLiteral("readRequest"), this, QStringLiteral("readRequest"));

    sessionManager.setFile(KEL::userPath(1, QStringLiteral("session_dali_designer")));
    sessionManager.addEntry(objectName(), this);
    sessionManager.addSpinBox(spinAddress);
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             queryDialog->checkQueryLevel, queryDialog->checkQueryGroups, queryDialog->checkQueryScenes,
             queryDialog->checkQueryFadeTime, queryDialog->checkQueryPowerOnLevel,
             queryDialog->checkQueryFailureLevel, queryDialog->checkQueryMinLevel,
             queryDialog->checkQueryMaxLevel, applyDialog->checkApplyAddresses, applyDialog->checkApplyGroups,
             applyDialog->checkApplyScenes, applyDialog->checkApplyFadeTimeRate,
             applyDialog->checkApplyPowerOnLevel, applyDialog->checkApplyFailureLevel,
             applyDialog->checkApplyMinLevel, applyDialog->checkApplyMaxLevel, checkBlinkEternally})
        sessionManager.addButton(button);
    for (QAction *action : {actionQuery_level, actionQuery_groups, actionQuery_scenes, actionQuery_fade_time,
                            actionQuery_fade_rate, actionQuery_power_on_level, actionQuery_failure_level,
                            actionQuery_min_level, actionQuery_max_level, actionBlock_move})
        sessionManager.addAction(action);
    for (QWidget *dialog : std::initializer_list<QWidget *>{applyDialog.get(), modifyDialog.get(),
                                                            specialDialog.get(), queryDialog.get()})
        sessionManager.addMainWidget(dialog);

    // A spin box signals only a change of value, so the starting address is handed to the slot
    // directly.
    on_spinAddress_valueChanged(spinAddress->value());
    applyPreferences();
    deviceChanged();
    setWindowModified(false);
    reset();
    // The ID is kept for killTimer() in the destructor. A coarse timer may drift by a few percent,
    // which blinking can bear.
    blinkTimer = startTimer(BlinkIntervalMs, Qt::CoarseTimer);
}

// Undoes the constructor's ties to the shared core. The order counts: first the timer and the bus
// thread, then the signals, and last the items and the view pointer.
DALIDesigner::~DALIDesigner()
{
    editEnabled = false;
    killTimer(blinkTimer);
    preferences.write();
    DALICore *core = DALICore::instance();
    // The scan's thread may be inside one of the handlers: take them off
    // the driver, then wait until the thread has ended, so that nothing
    // of this window is used once it is gone.
    NBObject::disconnectAll();
    joinScan(ScanEndWaitMs);
    // Comes before removeAll(), so that signals sent while the collection is emptied no longer
    // reach the slots of a window being destroyed.
    disconnect(&core->ballasts, nullptr, this, nullptr);
    disconnect(&core->logic, nullptr, this, nullptr);
    // Deleting an item takes it out of the room view, so the items go while the view pointer is
    // still set.
    core->ballasts.removeAll();
    core->ballasts.view = nullptr;
}

// The scan is asked to end through stopScan and is not killed, so the flag must be set before the
// wait. The caller is blocked for timeoutMs at most; running out of time is logged and not
// reported back.
void DALIDesigner::joinScan(int timeoutMs)
{
    DALIRS485Logic &logic = DALICore::instance()->logic;
    logic.stopScan = true;
    if (!logic.wait(timeoutMs))
        qWarning("[DALIDesigner::joinScan] Warning: the bus scan did not end within %d ms", timeoutMs);
}

// ---- The block-editor interface --------------------------------------------------------

QString DALIDesigner::fileExtension() const
{
    return QStringLiteral("dcf");
}

void DALIDesigner::reset()
{
    // The selection is dropped while the items still exist, so selectionChanged() does not first
    // run in the middle of their removal.
    blockView->scene()->clearSelection();
    listBallasts->clear();
    DALICore::instance()->ballasts.removeAll();
    blockView->removeAll();
    groupCurBallast->setEnabled(false);
    // Short addresses start at 0, so -1 can stand for none; 254 is the full arc level.
    blinkAddress = -1;
    blinkSavedLevel = 254;
    setWindowModified(false);
    setWindowTitle(baseTitle + tr(" - Untitled"));
}

// The old plan is gone as soon as this is called, whatever the data holds, and the result is
// always true.
bool DALIDesigner::load(QByteArray data)
{
    reset();
    // The text ends at the first NUL byte and anything behind it is ignored; indexOf() gives -1
    // when there is none, and then the whole array is parsed.
    const int end = data.indexOf('\0');
    QNBConfig config;
    config.parse(QString::fromUtf8(end < 0 ? data : data.left(end)));
    DALICore::instance()->ballasts.load(config.root());
    const QNBConfig::Entry groups = config.getValue(QStringLiteral("groups"));
    // Keys count from 1 and rows from 0, as in save(): "groups.1" belongs to row 0. All 16 rows
    // are written, and the combo box labels with them.
    for (int n = 0; n < BallastItem::GroupCount; ++n) {
        const QString name = groups.getValue(QString::number(n + 1)).value();
        treeGroupNames->topLevelItem(n)->setText(1, name);
        setGroupName(n, name);
    }
    return true;
}

QByteArray DALIDesigner::save() const
{
    QNBConfig config;
    config.parse(QStringLiteral("\n"));
    // The empty prefix puts the ballasts at the top level of the document, where load() looks for
    // them through root().
    DALICore::instance()->ballasts.save(config, QString());
    // Names are taken from the tree's second column and not from groupLabels, whose texts carry
    // the number in front.
    for (int n = 0; n < BallastItem::GroupCount; ++n)
        config.setValue(QStringLiteral("groups.%1").arg(n + 1), treeGroupNames->topLevelItem(n)->text(1),
                        QStringLiteral("s"), false);
    return config.writeAll().toUtf8();
}

void DALIDesigner::loadSession()
{
    qDebug("[DALIDesigner::loadSession] load");
    sessionManager.load(false);
}

void DALIDesigner::saveSession()
{
    qDebug("[DALIDesigner::saveSession] save");
    sessionManager.save();
}

void DALIDesigner::setAddress(int address)
{
    // Goes through the spin box, so its change slot does the rest; setting the address it already
    // shows triggers nothing.
    spinAddress->setValue(address);
}

void DALIDesigner::deviceOpened()
{
    deviceChanged();
}

void DALIDesigner::deviceClosed()
{
    deviceChanged();
}

QWidget *DALIDesigner::widget()
{
    return this;
}

void DALIDesigner::changed()
{
    emit changeNotifier->changed();
}

// ---- Lamp pictures and icons --------------------------------------------------------------

QIcon DALIDesigner::makeIcon(const QPixmap &pixmap)
{
    // Given the picture for normal mode alone, Qt would make a greyed version for disabled
    // buttons; setting all four modes keeps the picture the same.
    QIcon icon;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
        icon.addPixmap(pixmap, mode);
    return icon;
}

// Fills the map that the ballast items read, with keys -1 to 254 and no gaps, so it has to run
// before the first item is shown.
void DALIDesigner::preparePixmaps()
{
    iconStatusOff = makeIcon(QPixmap(QStringLiteral(":/icons/status-off.png")));
    iconStatusOn = makeIcon(QPixmap(QStringLiteral(":/icons/status-on.png")));
    iconWarningId = makeIcon(QPixmap(QStringLiteral(":/icons/warning-id.png")));
    iconWarningAddress = makeIcon(QPixmap(QStringLiteral(":/icons/warning-a.png")));
    iconStatusWarn = makeIcon(QPixmap(QStringLiteral(":/icons/status-warn.png")));

    const QPixmap off(QStringLiteral(":/icons/light-off.png"));
    const QPixmap on(QStringLiteral(":/icons/light-254.png"));
    ballast_pixmaps.clear();
    ballast_pixmaps.insert(-1, QPixmap(QStringLiteral(":/icons/light-disable.png")));
    ballast_pixmaps.insert(0, off);
    ballast_pixmaps.insert(254, on);
    // Every level between is a blend of the two pictures, brighter than
    // linear at the low end as a lamp looks.
    const QImage offImage = off.toImage().convertToFormat(QImage::Format_ARGB32);
    // Scaled to the size of the off picture, because the loop below walks both buffers with one
    // index and would otherwise run past a smaller one.
    const QImage onImage = on.toImage().convertToFormat(QImage::Format_ARGB32).scaled(offImage.size());
    // ARGB32 takes 4 bytes a pixel, so rows have no padding and this product covers the whole
    // buffer.
    const int bytes = offImage.width() * offImage.height() * 4;
    for (int i = 1; i < 254; ++i) {
        // Share of the lit picture: level 1 gives about 0.19, level 127 about 0.81, and 254 would
        // give 1.
        const float x = std::pow(float(i) / 254.0f, 0.3f);
        QImage blend(offImage.size(), QImage::Format_ARGB32);
        const uchar *a = offImage.constBits();
        const uchar *b = onImage.constBits();
        // All four bytes of a pixel are mixed, alpha included. At level 127 a byte of 40 in the
        // off picture and 200 in the lit one gives about 169.96, cut to 169.
        uchar *out = blend.bits();
        for (int j = 0; j < bytes; ++j)
            out[j] = uchar(float(a[j]) * (1.0f - x) + float(b[j]) * x);
        ballast_pixmaps.insert(i, QPixmap::fromImage(blend));
    }
}

// ---- Room-view tools ------------------------------------------------------------------------

void DALIDesigner::toolSelected()
{
    // sender() is set only while a signal is being delivered; a direct call would find null and
    // end in the last branch.
    const QObject *action = sender();
    if (action == actionSelection) {
        toolMode = 0;
        blockView->viewport()->setCursor(Qt::ArrowCursor);
    } else if (action == actionAdd_ballasts) {
        toolMode = 1;
        blockView->viewport()->setCursor(Qt::DragCopyCursor);
    } else {
        toolMode = -1;
    }
}

// Only watches: no event is swallowed, so the view still gets the press, menu request or drop
// after this has acted on it.
bool DALIDesigner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == blockView->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *press = static_cast<QMouseEvent *>(event);
            // Kept in global coordinates for any button, to compare with the position of a later
            // context menu event.
            pressPos = press->globalPos();
            if (toolMode == 1) {
                // addBallast() may give null, and then the click adds nothing.
                if (BallastItem *item = addBallast()) {
                    const QPointF at = blockView->mapToScene(press->pos());
                    // The item's origin goes to the grid point nearest the click: scene position
                    // (43, 58) becomes (40, 60).
                    item->setPos(onGrid(at.x()), onGrid(at.y()));
                }
            }
            break;
        }
        case QEvent::ContextMenu: {
            // With Qt's usual drag distance of 10 pixels, a move of 4 across and 3 down counts as
            // 7 and still opens the menu.
            auto *menu = static_cast<QContextMenuEvent *>(event);
            // A right-button drag pans the view; only a click opens the menu.
            if ((menu->globalPos() - pressPos).manhattanLength() <= QApplication::startDragDistance())
                menuBallasts->popup(menu->globalPos());
            break;
        }
        // The filter sees the drop before the view hands it to an item, so a direct check would
        // still work on the old data; the queued call runs once the drop has been handled.
        case QEvent::Drop:
            // After the ballast took the drop.
            QMetaObject::invokeMethod(&DALICore::instance()->ballasts, "checkForErrors",
                                      Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void DALIDesigner::setBlockMove()
{
    const bool locked = actionBlock_move->isChecked();
    for (BallastItem *item : DALICore::instance()->ballasts.items())
        item->setFlag(QGraphicsItem::ItemIsMovable, !locked);
}

// ---- Copy, cut and paste ----------------------------------------------------------------------

void DALIDesigner::on_actionCopy_triggered()
{
    // The clipboard carries block properties and not the members of BallastItem, so the current
    // data has to be written there before the copy.
    for (BallastItem *item : DALICore::instance()->ballasts.items())
        item->saveToProperties();
    blockView->copyToClipboard();
}

void DALIDesigner::on_actionCut_triggered()
{
    // The copy has to come first, while the selected ballasts still exist.
    on_actionCopy_triggered();
    DALICore::instance()->ballasts.removeSelected();
}

// Sources come in two kinds: ballast items, whose members are copied directly, and plain blocks,
// which hold the data only as properties.
void DALIDesigner::copyBlocksRequest(QList<BlockItem *> items, QPointF offset)
{
    for (BlockItem *source : qAsConst(items)) {
        BallastItem *ballast = addBallast();
        if (!ballast)
            continue;
        // The new ballast's own ID is noted here because the copied parameters overwrite it; it is
        // put back below.
        const int id = ballast->parameter(BallastItem::ID);
        if (auto *from = qobject_cast<BallastItem *>(source)) {
            ballast->setParameters(from->parameters);
            ballast->name = from->name;
            ballast->comment = from->comment;
            ballast->groups = from->groups;
            ballast->setScenes(from->scenes);
        } else {
            // Assigns the PropertyStorage part alone, so the new item takes the source's
            // properties but none of its other block state. If "_parameters" is damaged, the
            // reader leaves the ballast's own data in place.
            static_cast<PropertyStorage &>(*ballast) = static_cast<const PropertyStorage &>(*source);
            ballast->loadFromProperties();
        }
        // A copy is a new ballast of the plan: its own ID, and not matched
        // to the bus.
        ballast->setParameter(BallastItem::ID, id);
        // 0 is also a valid short address; it is the active flag that says whether RealAddress
        // counts.
        ballast->setParameter(BallastItem::RealAddress, 0);
        // Each copy is put on the grid by itself: a source at x 120 with an offset of 33 lands on
        // 150.
        const QPointF at = source->pos() + offset;
        ballast->setPos(onGrid(at.x()), onGrid(at.y()));
    }
    // Runs once after the loop, when all copies are in place: a copy keeps the planned Address of
    // its source, so the two can clash.
    DALICore::instance()->ballasts.checkForErrors();
}

// ---- Group names ----------------------------------------------------------------------------------

void DALIDesigner::on_treeGroupNames_itemClicked(QTreeWidgetItem *item)
{
    // Item flags hold for the whole row, so they are set again on each click by the column
    // clicked: the number stays fixed and only the name can be edited.
    if (treeGroupNames->currentColumn() <= 0)
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    else
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
}

void DALIDesigner::on_treeGroupNames_itemChanged(QTreeWidgetItem *item, int)
{
    // Gives -1 for an item that is not a top-level row; the range check keeps such a row away from
    // groupLabels.
    const int row = treeGroupNames->indexOfTopLevelItem(item);
    if (row >= 0 && row < BallastItem::GroupCount)
        setGroupName(row, item->text(1));
}

// The row must be 0 to 15, as it is not checked here. Changing one row of the model, instead of
// setting the whole list again, spares the combo boxes a model reset and so keeps their current
// choice.
void DALIDesigner::setGroupName(int row, const QString &name)
{
    groupLabels[row] = groupLabel(row, name);
    groupModel.setData(groupModel.index(row), groupLabels.at(row));
}
