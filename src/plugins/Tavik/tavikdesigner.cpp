/*
 * Edits the group table of a dry-contact module and moves it between window, module and document.
 * A row's number is also the group number in frames and saved records, so widgets, answers and
 * chunks are matched by row. Requests go out through m_exchange and wait for their answer; frames
 * taken in by continuous reading arrive at packetReaded instead, for recording or monitoring,
 * which switch each other off. The rows share one pin count, m_pins, and m_clearTable lets the
 * write handler clear the module without emptying the window. Loading needs the row count before
 * the group records, an order that save keeps.
 */
#include "tavikdesigner.h"

#include "tavikconstants.h"
#include <groups_widget/groupswidget.h>
#include <module_designer/moduledocument.h>

#include <device_widget/devicewidget.h>
#include <kel/waitcursor.h>
#include <widgets/tqlbutton.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>
#include <QTimerEvent>

namespace {

namespace Doc = Tavik::Document;
using ModuleFrame::be16;
using ModuleFrame::byteAt;

constexpr ModuleFrame::Family Family = ModuleFrame::Family::Contacts;
// The timer only checks whether a record request is due again, so exact ticks are not needed.
constexpr int CoarseTickMs = 20;

// Pin 0 is the lowest bit of the first byte. The size is rounded up, so 12 pins give (12 + 7) / 8
// = 2 bytes and no pins give an empty array. The bytes are copied, so the result outlives the bit
// array.
QByteArray maskBytes(const QBitArray &bits)
{
    return QByteArray(bits.bits(), (bits.size() + 7) / 8);
}

}  // namespace

// Outside the anonymous namespace: the resource's initialiser is a global.
static void initTavikResources()
{
    Q_INIT_RESOURCE(tavik);
}

TavikDesigner::TavikDesigner(QWidget *parent)
    : QMainWindow(parent)
    , NBObject(QStringLiteral("TavikDesigner"))
    , m_exchange(Family, this, "TavikDesigner")
{
    initTavikResources();
    setupUi(this);
    ModuleExchange::setUpWindow(this, QStringLiteral(":/icons/TavikDesigner.png"));
    // The style is for the type boxes in the table. QWidget::setStyle takes no ownership, so the
    // window becomes the parent; create may return null, and the boxes then keep the default
    // style.
    m_style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (m_style)
        m_style->setParent(this);
    // The position is the event code, from Changed = 1 to LongLongPressed = 7; the empty first
    // entry fills code 0. Reordering the list would mislabel the monitor's output.
    m_eventNames = QStringList{QString(),      tr("Changed"),          tr("Pressed"),
                               tr("Released"), tr("Double Pressed"),   tr("Long Pressed"),
                               tr("Clicked"),  tr("Long Long Pressed")};

    registerClass(QStringLiteral("TavikDesigner"));
    // The connection below refers to the handler by this name, so the two strings must agree.
    registerHandler(QStringLiteral("packetReaded"), this, &TavikDesigner::packetReaded,
                    {QStringLiteral("d")});
    NBObject::connectEvent(&m_exchange.extractor(), QStringLiteral("packetReceived"), this,
                           QStringLiteral("packetReaded"));

    QHeaderView *header = treeGroups->header();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The pins column is left out of automatic sizing and is fitted by adjustGroups when the
    // number of rows or pins changes.
    header->setSectionResizeMode(ColumnPins, QHeaderView::Interactive);

    // Every edit of the document marks it changed.
    const auto spinChanged = QOverload<int>::of(&QSpinBox::valueChanged);
    for (QSpinBox *spin : {spinAddress, spinBounce, spinDblPress, spinLongPress, spinLongLongPress})
        connect(spin, spinChanged, this, &TavikDesigner::changed);
    connect(comboMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TavikDesigner::changed);

    // Comes after the style is created, because new rows give it to their type boxes.
    setGroupsCount(InitialRows);
    m_timerId = startTimer(CoarseTickMs, Qt::CoarseTimer);
}

TavikDesigner::~TavikDesigner()
{
    // Stopped first, so that no tick sends a record request during the teardown.
    killTimer(m_timerId);
    // The device widget outlives the window: continuous reading it started
    // stops with it.
    if (buttonRecord->isChecked() || checkMonitor->isChecked())
        if (deviceWidget)
            deviceWidget->stopRead();
    disconnectAll();
    m_exchange.extractor().close();
}

QString TavikDesigner::fileExtension() const
{
    return QLatin1String(ModuleFrame::info(Family).extension);
}

// Empties the rows but keeps their number, the address and the parameters.
void TavikDesigner::reset()
{
    clearGroups();
}

void TavikDesigner::setAddress(int address)
{
    spinAddress->setValue(address);
}

void TavikDesigner::deviceOpened()
{
    buttonRecord->setEnabled(true);
}

// Unchecking also runs the toggled handlers, which stop a reading still in progress.
void TavikDesigner::deviceClosed()
{
    buttonRecord->setChecked(false);
    buttonRecord->setEnabled(false);
    checkMonitor->setChecked(false);
}

// Raw bytes go in here; the frames cut from them come back through the extractor's event to
// packetReaded.
void TavikDesigner::deviceReaded(QByteArray data)
{
    m_exchange.feed(data);
}

void TavikDesigner::sendPacket(quint8 address, quint8 code, quint8 d0, quint8 d1, quint8 d2, quint8 d3)
{
    m_exchange.sendPacket(address, code, d0, d1, d2, d3);
}

bool TavikDesigner::checkPacket(const QByteArray &bytes) const
{
    return m_exchange.checkPacket(bytes);
}

int TavikDesigner::address() const
{
    return spinAddress->value();
}

// Null for a row outside the table. The loops over groupsCount() rely on each row having its
// widgets, which setGroupsCount creates along with the row.
GroupsWidget *TavikDesigner::pinsOf(int row) const
{
    QTreeWidgetItem *item = treeGroups->topLevelItem(row);
    return item ? qobject_cast<GroupsWidget *>(treeGroups->itemWidget(item, ColumnPins)) : nullptr;
}

QComboBox *TavikDesigner::typeOf(int row) const
{
    QTreeWidgetItem *item = treeGroups->topLevelItem(row);
    return item ? qobject_cast<QComboBox *>(treeGroups->itemWidget(item, ColumnType)) : nullptr;
}

int TavikDesigner::groupsCount() const
{
    return treeGroups->topLevelItemCount();
}

// ---- Ping, address, parameters -------------------------------------------

void TavikDesigner::on_buttonPing_clicked()
{
    m_exchange.ping(buttonPing, address());
}

// A negative result means no address was found, and the field keeps its value.
void TavikDesigner::on_buttonAddrGet_clicked()
{
    const int found = m_exchange.requestAddress();
    if (found >= 0)
        spinAddress->setValue(found);
}

void TavikDesigner::on_buttonAddrSet_clicked()
{
    m_exchange.setAddress(buttonAddrSet, address());
}

// Returns the 16-bit value, or -1 when there is no fitting answer; a real value is 0 to 65535, so
// the two cannot be confused. The button blinks only on success.
int TavikDesigner::getParameter(quint8 number, TQLButton *button)
{
    const QByteArray answer =
        m_exchange.exchange(ModuleExchange::SingleAnswer, quint8(address()), Tavik::GetParameter, number);
    // The answer must repeat the parameter number too, so that an answer about another parameter
    // is not shown in this field.
    if (answer.isEmpty() || byteAt(answer, 2) != address() || byteAt(answer, 3) != Tavik::ParameterValue
        || byteAt(answer, 4) != number)
        return -1;
    ModuleExchange::blink(button, true);
    // The high byte comes first: 0x01, 0xF4 is 500.
    return be16(answer, 5);
}

void TavikDesigner::setParameter(quint8 number, quint16 value, TQLButton *button)
{
    // The value is split high byte first: 300 is 0x012C and goes out as 0x01, 0x2C.
    const QByteArray answer =
        m_exchange.exchange(ModuleExchange::SingleAnswer, quint8(address()), Tavik::SetParameter, number,
                            quint8(value >> 8), quint8(value));
    // Silence is left without a blink; an answer of the wrong kind or from another address blinks
    // as a failure.
    if (answer.isEmpty())
        return;
    ModuleExchange::blink(button,
                          byteAt(answer, 3) == ModuleFrame::PositiveAnswer && byteAt(answer, 2) == address());
}

void TavikDesigner::on_buttonBounceGet_clicked()
{
    const int value = getParameter(Tavik::BounceTime, buttonBounceGet);
    if (value >= 0)
        spinBounce->setValue(value);
}

void TavikDesigner::on_buttonBounceSet_clicked()
{
    setParameter(Tavik::BounceTime, quint16(spinBounce->value()), buttonBounceSet);
}

void TavikDesigner::on_buttonModeGet_clicked()
{
    const int value = getParameter(Tavik::Mode, buttonModeGet);
    // The module counts modes from 1 and the list from 0, so mode 3 selects entry 2. A mode of 0
    // would give -1 and is raised to the first entry.
    if (value >= 0)
        comboMode->setCurrentIndex(qBound(0, value - 1, comboMode->count() - 1));
}

void TavikDesigner::on_buttonModeSet_clicked()
{
    // The reverse of the reading: entry 0 is sent as mode 1.
    setParameter(Tavik::Mode, quint16(comboMode->currentIndex() + 1), buttonModeSet);
}

void TavikDesigner::on_buttonDblPressGet_clicked()
{
    const int value = getParameter(Tavik::DoublePressDelay, buttonDblPressGet);
    if (value >= 0)
        spinDblPress->setValue(value);
}

void TavikDesigner::on_buttonDblPressSet_clicked()
{
    setParameter(Tavik::DoublePressDelay, quint16(spinDblPress->value()), buttonDblPressSet);
}

void TavikDesigner::on_buttonLongPressGet_clicked()
{
    const int value = getParameter(Tavik::LongPressDelay, buttonLongPressGet);
    if (value >= 0)
        spinLongPress->setValue(value);
}

void TavikDesigner::on_buttonLongPressSet_clicked()
{
    setParameter(Tavik::LongPressDelay, quint16(spinLongPress->value()), buttonLongPressSet);
}

void TavikDesigner::on_buttonLongLongPressGet_clicked()
{
    const int value = getParameter(Tavik::LongLongPressDelay, buttonLongLongPressGet);
    if (value >= 0)
        spinLongLongPress->setValue(value);
}

void TavikDesigner::on_buttonLongLongPressSet_clicked()
{
    setParameter(Tavik::LongLongPressDelay, quint16(spinLongLongPress->value()), buttonLongLongPressSet);
}

void TavikDesigner::on_buttonGroupValueGet_clicked()
{
    const quint8 group = quint8(spinGroupValue->value());
    const QByteArray answer =
        m_exchange.exchange(ModuleExchange::SingleAnswer, quint8(address()), Tavik::GetGroupState, group);
    if (answer.isEmpty())
        return;
    // The group is compared as well, so the label never shows the state of a group other than the
    // one asked for.
    const bool ok = byteAt(answer, 3) == Tavik::GroupState && byteAt(answer, 2) == address()
                    && byteAt(answer, 4) == group;
    ModuleExchange::blink(buttonGroupValueGet, ok);
    if (ok)
        labelGroupValue->setText(QString::number(be16(answer, 5)));
}

// ---- The group table -----------------------------------------------------

bool TavikDesigner::requestStatus()
{
    // Returns true only after a matching status answer; otherwise the counts, the title and the
    // table stay as they were.
    const QByteArray answer =
        m_exchange.exchange(ModuleExchange::SingleAnswer, quint8(address()), Tavik::StatusRequest);
    if (answer.isEmpty())
        return false;
    const bool ok = byteAt(answer, 3) == Tavik::Status && byteAt(answer, 2) == address();
    ModuleExchange::blink(buttonGroupStatus, ok);
    if (!ok)
        return false;
    const int offered = byteAt(answer, 4);
    m_groupsInUse = byteAt(answer, 5);
    groupGroups->setTitle(tr("Groups: %1 (max %2)").arg(m_groupsInUse).arg(offered));
    // Set before the rows, so that rows added next are created with the right number of pins and
    // need no second pass.
    setPinsCount(byteAt(answer, 6));
    // Rows the document fills stay, even when the module offers fewer.
    setGroupsCount(qMax(offered, lastRowInUse() + 1));
    return true;
}

void TavikDesigner::on_buttonGroupStatus_clicked()
{
    requestStatus();
}

void TavikDesigner::on_buttonGroupGet_clicked()
{
    if (!m_exchange.isOpened())
        return;
    // Renews the number of groups in use, which bounds the reading loop, and fits the table to the
    // module.
    requestStatus();
    {
        WaitCursor wait;
        // Names and comments are kept, since the module's frames carry neither and could not bring
        // them back.
        for (int row = 0; row < groupsCount(); ++row) {
            pinsOf(row)->setGroups(QByteArray());
            typeOf(row)->setCurrentIndex(Doc::SwitchIndex);
        }
        const quint8 to = quint8(address());
        for (int g = 0; g < m_groupsInUse; ++g) {
            // Each part covers eight pins, lowest bit first: bit 2 of part 1 is pin 1 * 8 + 2 =
            // 10, counted from 0.
            QByteArray mask(Tavik::MaskParts, '\0');
            for (int p = 0; p < Tavik::MaskParts; ++p) {
                // One request, then its one answer, before the next part is asked for.
                m_exchange.sendPacket(to, Tavik::ReadGroupPart, quint8(g), quint8(p));
                const QByteArray answer = m_exchange.receive(ModuleExchange::LoopStep);
                // Only the part of the group asked for.
                const bool good = checkPacket(answer) && byteAt(answer, 2) == to
                                  && byteAt(answer, 3) == Tavik::GroupPart && byteAt(answer, 4) == g
                                  && byteAt(answer, 6) == p;
                // A single bad part ends the whole reading. Groups already completed stay in the
                // table.
                if (!good) {
                    ModuleExchange::blink(buttonGroupGet, false);
                    return;
                }
                mask[p] = char(byteAt(answer, 7));
                // The type comes with every part, so it is set repeatedly to the same box. Codes 0
                // and 1 select the switch, 2 and above the button.
                if (g < groupsCount())
                    typeOf(g)->setCurrentIndex(byteAt(answer, 5) >= Tavik::Button ? Doc::ButtonIndex
                                                                                  : Doc::SwitchIndex);
            }
            if (g < groupsCount())
                pinsOf(g)->setGroups(mask);
        }
    }
    ModuleExchange::blink(buttonGroupGet, true);
    // The number of rows depends on the last one in use, and the reading has just changed which
    // one that is.
    requestStatus();
}

void TavikDesigner::on_buttonGroupWrite_clicked()
{
    if (!m_exchange.isOpened())
        return;
    // An answer left over from earlier traffic could otherwise be taken for the answer to the
    // first part written.
    m_exchange.discardPending();
    // The module's table goes, the window's stays: it is what is written.
    m_clearTable = false;
    // The module is cleared first because rows without pins are not written below; a group emptied
    // in the window would otherwise live on in the module.
    on_buttonGroupClear_clicked();
    m_clearTable = true;
    {
        WaitCursor wait;
        const quint8 to = quint8(address());
        for (int row = 0; row < groupsCount(); ++row) {
            GroupsWidget *pins = pinsOf(row);
            if (pins->isNull())
                continue;
            const QByteArray mask = maskBytes(pins->groups());
            // List entries count from 0 and type codes from 1: entry 0 is sent as Switch, entry 1
            // as Button.
            const quint8 type = quint8(typeOf(row)->currentIndex() + 1);
            // All eight parts are sent even when the mask is shorter: with 12 pins it has two
            // bytes, and parts 2 to 7 go out as 0.
            for (int p = 0; p < Tavik::MaskParts; ++p) {
                m_exchange.sendPacket(to, Tavik::WriteGroupPart, quint8(row), type, quint8(p),
                                      p < mask.size() ? quint8(mask.at(p)) : 0);
                const QByteArray answer = m_exchange.receive(ModuleExchange::LoopStep);
                // A status other than 0 counts as a failure even when address and group fit.
                // Stopping here leaves the module with just the parts written since the clearing.
                const bool good = checkPacket(answer) && byteAt(answer, 2) == to
                                  && byteAt(answer, 3) == Tavik::PartWritten && byteAt(answer, 4) == row
                                  && byteAt(answer, 5) == 0;
                if (!good) {
                    ModuleExchange::blink(buttonGroupWrite, false);
                    return;
                }
            }
        }
    }
    ModuleExchange::blink(buttonGroupWrite, true);
    requestStatus();
}

// Serves both the button and the write handler, which holds m_clearTable false during its call.
// With no device open, only the window's table is cleared.
void TavikDesigner::on_buttonGroupClear_clicked()
{
    if (m_clearTable)
        clearGroups();
    if (!m_exchange.isOpened())
        return;
    WaitCursor wait;
    m_exchange.discardPending();
    m_exchange.sendFrame(ModuleFrame::clearRequest(Family, quint8(address())));
    // The module's answer tells nothing the next status does not.
    m_exchange.receive(ModuleExchange::LoopStep);
}

void TavikDesigner::clearGroups()
{
    for (int row = 0; row < groupsCount(); ++row) {
        pinsOf(row)->setGroups(QByteArray());
        typeOf(row)->setCurrentIndex(Doc::SwitchIndex);
        QTreeWidgetItem *item = treeGroups->topLevelItem(row);
        item->setText(ColumnName, QString());
        item->setText(ColumnComment, QString());
    }
}

// A name or comment alone is enough to count as in use. An empty table gives -1, which
// requestStatus turns into 0 rows to keep.
int TavikDesigner::lastRowInUse() const
{
    for (int row = groupsCount() - 1; row >= 0; --row) {
        const QTreeWidgetItem *item = treeGroups->topLevelItem(row);
        if (!pinsOf(row)->isNull() || !item->text(ColumnName).isEmpty()
            || !item->text(ColumnComment).isEmpty())
            return row;
    }
    return -1;
}

// Adds rows at the end or removes them from the end, so the rows that remain keep their numbers
// and contents.
void TavikDesigner::setGroupsCount(int rows)
{
    // A group number is one byte, hence at most 256 rows; a request for 300 gives 256.
    rows = qBound(0, rows, Tavik::MaxGroups);
    const int current = groupsCount();
    if (rows == current)
        return;
    {
        WaitCursor wait;
        // Runs only when the table grows; the removing loop further down runs only when it
        // shrinks.
        for (int row = current; row < rows; ++row) {
            auto *item = new QTreeWidgetItem;
            item->setText(ColumnId, QString::number(row));
            item->setTextAlignment(ColumnId, Qt::AlignRight | Qt::AlignVCenter);
            // Not editable at first; a click on the name or comment column adds that flag.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // The item must be in the tree before setItemWidget is called for it. From here on the
            // tree owns the item and its widgets.
            treeGroups->addTopLevelItem(item);

            auto *pins = new GroupsWidget;
            pins->setGroupsCount(m_pins);
            pins->setProperty("_index", row);
            connect(pins, &GroupsWidget::changed, this, &TavikDesigner::changed);
            treeGroups->setItemWidget(item, ColumnPins, pins);

            auto *type = new QComboBox;
            type->addItems({tr("Switch"), tr("Button")});
            if (m_style)
                type->setStyle(m_style);
            connect(type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TavikDesigner::changed);
            treeGroups->setItemWidget(item, ColumnType, type);
        }
        // takeTopLevelItem hands the item back to the caller, hence the delete. Going from the
        // last row down keeps the indexes still to be removed valid.
        for (int row = current - 1; row >= rows; --row)
            delete treeGroups->takeTopLevelItem(row);
    }
    queueAdjust();
}

void TavikDesigner::setPinsCount(int pins)
{
    pins = qBound(0, pins, Tavik::MaxPins);
    // Every row has the count already: rebuilding each row's buttons on
    // every load and status answer would only cost time.
    if (pins == m_pins)
        return;
    {
        WaitCursor wait;
        // Stored before the loop, which passes it on, and used later for each new row.
        m_pins = pins;
        for (int row = 0; row < groupsCount(); ++row)
            pinsOf(row)->setGroupsCount(m_pins);
    }
    queueAdjust();
}

void TavikDesigner::queueAdjust()
{
    // Queued, so the column is measured after the current changes are done and control is back in
    // the event loop. The call goes by name, so adjustGroups must stay invokable through the
    // meta-object.
    QMetaObject::invokeMethod(this, "adjustGroups", Qt::QueuedConnection);
}

void TavikDesigner::adjustGroups()
{
    treeGroups->resizeColumnToContents(ColumnPins);
}

void TavikDesigner::on_treeGroups_itemClicked(QTreeWidgetItem *item, int column)
{
    // setFlags makes the tree report a changed item, and without the blocker a mere click would
    // mark the document as changed.
    const QSignalBlocker blocker(treeGroups);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Item flags hold for the whole row, so they are set anew for the column clicked: a click on
    // the pins or type column takes editing away again.
    if (column == ColumnName || column == ColumnComment)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
}

void TavikDesigner::on_treeGroups_itemChanged(QTreeWidgetItem *, int)
{
    changed();
}

// ---- Recording and monitoring ------------------------------------------

void TavikDesigner::sendRecord()
{
    if (m_exchange.isOpened())
        m_exchange.sendFrame(
            ModuleFrame::request(Family, quint8(address()), Tavik::Record, ModuleFrame::RecordConfirmation));
}

void TavikDesigner::on_buttonRecord_toggled(bool checked)
{
    buttonRecordNext->setEnabled(checked);
    if (!m_exchange.isOpened()) {
        // Unchecking calls this handler again with false; that inner call disables the next button
        // and stops any reading.
        if (checked)
            buttonRecord->setChecked(false);
        else if (deviceWidget)
            // A reading left on would take the answers of every later request.
            deviceWidget->stopRead();
        return;
    }
    // The next repeat is counted from this moment, so the timer does not send a second request
    // right after the first.
    m_recordClock.restart();
    if (checked) {
        // Has to come before startRead: unchecking the monitor runs its handler, which stops the
        // reading and would end the one just begun.
        checkMonitor->setChecked(false);
        deviceWidget->startRead();
        sendRecord();
    } else {
        deviceWidget->stopRead();
    }
}

// Moves on to the following row while recording and stays on the last one, without wrapping round.
void TavikDesigner::on_buttonRecordNext_clicked()
{
    QTreeWidgetItem *current = treeGroups->currentItem();
    if (!current)
        return;
    const int next = treeGroups->indexOfTopLevelItem(current) + 1;
    if (next < groupsCount())
        treeGroups->setCurrentItem(treeGroups->topLevelItem(next));
}

void TavikDesigner::on_checkMonitor_toggled(bool checked)
{
    if (!m_exchange.isOpened()) {
        if (checked)
            checkMonitor->setChecked(false);
        else if (deviceWidget)
            deviceWidget->stopRead();
        return;
    }
    if (checked) {
        // As in recording, the other mode goes off first, because its handler stops the reading.
        buttonRecord->setChecked(false);
        deviceWidget->startRead();
    } else {
        deviceWidget->stopRead();
    }
}

void TavikDesigner::timerEvent(QTimerEvent *event)
{
    // Ticks of other timers belong to the base class.
    if (event->timerId() != m_timerId) {
        QMainWindow::timerEvent(event);
        return;
    }
    // The 20 ms tick is only a check; the request goes out again once RecordRepeatMs has passed
    // since the last one.
    if (buttonRecord->isChecked() && m_recordClock.elapsedMs() >= RecordRepeatMs) {
        sendRecord();
        m_recordClock.restart();
    }
}

void TavikDesigner::packetReaded(const QByteArray &d)
{
    // Holds its own reference to the shared bytes, so they stay unchanged even if the sender
    // alters its buffer while this handler runs.
    const QByteArray frame = d;
    m_exchange.logBackground(frame);
    if (!checkPacket(frame))
        return;
    // Recording takes the frame for itself: whatever does not fit is dropped and never shown as a
    // monitor line.
    if (buttonRecord->isChecked()) {
        if (byteAt(frame, 3) != Tavik::PinActivated || byteAt(frame, 2) != address())
            return;
        QTreeWidgetItem *current = treeGroups->currentItem();
        if (!current)
            return;
        const int row = treeGroups->indexOfTopLevelItem(current);
        // Pins are only ever switched on here, so pressing several contacts in turn collects them
        // all in the current row.
        pinsOf(row)->setButton(byteAt(frame, 4), true);
        changed();
        // The placeholders may start at %2, as arg fills the lowest one left: first the name, then
        // the pin. Pins are shown from 1, so index 4 appears as 5.
        logView->addText(tr("Record: %2 <- %3").arg(current->text(ColumnName)).arg(byteAt(frame, 4) + 1));
        return;
    }
    if (checkMonitor->isChecked()) {
        // value() gives an empty name for a code beyond the list. Group 3 with event 4 and value 1
        // reads "Group 3: Double Pressed (1)".
        const int event = byteAt(frame, 5);
        logView->addText(
            tr("Group %1: %2 (%3)").arg(byteAt(frame, 4)).arg(m_eventNames.value(event)).arg(be16(frame, 6)));
    }
}

void TavikDesigner::changed()
{
    emit changeNotifier->changed();
}

// ---- Document ------------------------------------------------------------

QByteArray TavikDesigner::save() const
{
    ChunkStream stream;
    // Rows and Pins are written ahead of the group records, because load drops a record whose row
    // does not exist yet.
    stream.add(Doc::Address, spinAddress->value());
    stream.add(Doc::Rows, groupsCount());
    stream.add(Doc::Bounce, spinBounce->value());
    stream.add(Doc::Mode, comboMode->currentIndex());
    stream.add(Doc::Pins, m_pins);
    stream.add(Doc::DoublePress, spinDblPress->value());
    stream.add(Doc::LongPress, spinLongPress->value());
    stream.add(Doc::LongLongPress, spinLongLongPress->value());
    for (int row = 0; row < groupsCount(); ++row) {
        GroupsWidget *pins = pinsOf(row);
        const QTreeWidgetItem *item = treeGroups->topLevelItem(row);
        ChunkStream record;
        // load takes no notice of this flag and goes by the mask.
        record.add(Doc::HasPins, !pins->isNull());
        record.add(Doc::Number, row);
        record.add(Doc::Mask, maskBytes(pins->groups()));
        // The list entry counted from 0, not the type code of the frames, which counts from 1.
        record.add(Doc::TypeIndex, typeOf(row)->currentIndex());
        record.add(Doc::Name, item->text(ColumnName));
        record.add(Doc::Comment, item->text(ColumnComment));
        ModuleDocument::addNested(stream, Doc::Group, record);
    }
    return ModuleDocument::pack(stream);
}

bool TavikDesigner::load(QByteArray data)
{
    // Chunks are applied as they come. A value the document lacks keeps what the window shows, and
    // so does a row without a record.
    ChunkStream stream;
    ModuleDocument::unpack(data, &stream);
    while (stream.read()) {
        int value = 0;
        switch (stream.id()) {
        case Doc::Address:
            if (stream.get(value))
                spinAddress->setValue(value);
            break;
        case Doc::Bounce:
            if (stream.get(value))
                spinBounce->setValue(value);
            break;
        case Doc::DoublePress:
            if (stream.get(value))
                spinDblPress->setValue(value);
            break;
        case Doc::LongPress:
            if (stream.get(value))
                spinLongPress->setValue(value);
            break;
        case Doc::LongLongPress:
            if (stream.get(value))
                spinLongLongPress->setValue(value);
            break;
        case Doc::Mode:
            // Stored as a list entry from 0, unlike in the frames, so nothing is subtracted; a
            // value outside the list goes to its nearest end.
            if (stream.get(value))
                comboMode->setCurrentIndex(qBound(0, value, comboMode->count() - 1));
            break;
        case Doc::Rows:
            if (stream.get(value))
                setGroupsCount(value);
            break;
        case Doc::Pins:
            if (stream.get(value))
                setPinsCount(value);
            break;
        case Doc::Group: {
            ChunkStream record = ModuleDocument::nestedAt(stream);
            int row = -1;
            // The row is looked up ahead of the other chunks, which need it whatever their order.
            // A record without a number, or with one outside the table, is skipped and loading
            // goes on with the next chunk.
            if (!record.value(Doc::Number, row) || row < 0 || row >= groupsCount())
                break;
            QTreeWidgetItem *item = treeGroups->topLevelItem(row);
            while (record.read()) {
                QByteArray mask;
                QString text;
                switch (record.id()) {
                case Doc::Mask:
                    if (record.get(mask))
                        pinsOf(row)->setGroups(mask);
                    break;
                case Doc::TypeIndex:
                    // Only two types exist, so a stored 5 is taken as 1, the button.
                    if (record.get(value))
                        typeOf(row)->setCurrentIndex(qBound(0, value, 1));
                    break;
                case Doc::Name:
                    if (record.get(text))
                        item->setText(ColumnName, text);
                    break;
                case Doc::Comment:
                    if (record.get(text))
                        item->setText(ColumnComment, text);
                    break;
                default:
                    break;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    return true;
}
