/*
 * Shows a relay module's configuration in two tables, exchanges it with the module and stores it
 * as a document. The tables and their cell widgets hold the data themselves: a row's position is
 * the relay index, and typeOf and groupsOf fetch the widgets that setRelaysCount put there.
 * Requests go through m_exchange, and readStates records the module's relay count, which limits
 * the later read and write loops. Edits in the tables and the address end in changed(), which
 * tells the host.
 */
#include "relaysdesigner.h"

#include "relaysconstants.h"
#include <groups_widget/groupswidget.h>
#include <module_designer/moduledocument.h>

#include <kel/waitcursor.h>
#include <widgets/tqlbutton.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>

namespace {

namespace Doc = Relays::Document;
using ModuleFrame::be16;
using ModuleFrame::byteAt;

constexpr ModuleFrame::Family Family = ModuleFrame::Family::Relays;
constexpr char IndexProperty[] = "__index";
constexpr char ActionProperty[] = "__action";
constexpr int ActionButtonWidth = 64;

}  // namespace

// Q_INIT_RESOURCE must not be used inside a namespace, so this function stands outside the unnamed
// one above.
static void initRelaysResources()
{
    Q_INIT_RESOURCE(relays);
}

RelaysDesigner::RelaysDesigner(QWidget *parent)
    : QMainWindow(parent)
    , m_exchange(Family, this, "RelaysDesigner")
{
    initRelaysResources();
    // The on_..._... slots have no connect of their own; setupUi connects them by object name, so
    // renaming a widget in the form cuts its slot off.
    setupUi(this);
    ModuleExchange::setUpWindow(this, QStringLiteral(":/icons/TavikDesigner.png"));
    // Created before any row, because actionButtons and setRelaysCount apply it to the widgets
    // they make. QWidget::setStyle takes no ownership, so the window becomes the parent; the
    // factory may return null, and the widgets then keep the default style.
    m_style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (m_style)
        m_style->setParent(this);
    treeRelays->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    treeGroups->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(spinAddress, QOverload<int>::of(&QSpinBox::valueChanged), this, &RelaysDesigner::changed);

    // Groups count from 0 in the protocol and from 1 on screen: the row labelled 3 has g = 2, and
    // its buttons send 2 + 0x80 = 0x82.
    for (int g = 0; g < Relays::GroupCount; ++g) {
        auto *item = new QTreeWidgetItem;
        item->setText(GroupNumber, QString::number(g + 1));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        treeGroups->addTopLevelItem(item);
        treeGroups->setItemWidget(item, GroupActions, actionButtons(g + Relays::GroupFlag));
    }
    setRelaysCount(InitialRelays);
}

RelaysDesigner::~RelaysDesigner() = default;

QString RelaysDesigner::fileExtension() const
{
    return QLatin1String(ModuleFrame::info(Family).extension);
}

void RelaysDesigner::setAddress(int address)
{
    spinAddress->setValue(address);
}

void RelaysDesigner::sendPacket(quint8 address, quint8 code, quint8 d0, quint8 d1, quint8 d2, quint8 d3)
{
    m_exchange.sendPacket(address, code, d0, d1, d2, d3);
}

bool RelaysDesigner::checkPacket(const QByteArray &bytes) const
{
    return m_exchange.checkPacket(bytes);
}

int RelaysDesigner::address() const
{
    return spinAddress->value();
}

int RelaysDesigner::relaysCount() const
{
    return treeRelays->topLevelItemCount();
}

// Null when the row does not exist. Callers that use the result unchecked keep their row below
// relaysCount().
GroupsWidget *RelaysDesigner::groupsOf(int row) const
{
    QTreeWidgetItem *item = treeRelays->topLevelItem(row);
    return item ? qobject_cast<GroupsWidget *>(treeRelays->itemWidget(item, RelayGroups)) : nullptr;
}

QComboBox *RelaysDesigner::typeOf(int row) const
{
    QTreeWidgetItem *item = treeRelays->topLevelItem(row);
    return item ? qobject_cast<QComboBox *>(treeRelays->itemWidget(item, RelayType)) : nullptr;
}

// One slot serves all these buttons: the target and the action travel as properties of the button,
// and actionClicked reads them from its sender. The box has no parent yet; the tree takes it over
// in setItemWidget.
QWidget *RelaysDesigner::actionButtons(int index)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The position of a text is its action code, 0 to 2, so the order must follow Relays::Action.
    // The doubled ampersand shows as one instead of marking a shortcut.
    const QStringList texts{tr("Off"), tr("On"), tr("On&&Off")};
    for (int action = Relays::Off; action <= Relays::OnAndOff; ++action) {
        auto *button = new QPushButton(texts.at(action));
        button->setProperty(IndexProperty, index);
        button->setProperty(ActionProperty, action);
        button->setFixedWidth(ActionButtonWidth);
        if (m_style)
            button->setStyle(m_style);
        connect(button, &QPushButton::clicked, this, &RelaysDesigner::actionClicked);
        layout->addWidget(button);
    }
    return box;
}

// Grows or shrinks the table at its end only, so the remaining rows keep their contents and the
// index stored in their buttons stays equal to the row. With at most 255 rows the highest index is
// 254, and the loops never send 255, which would address every relay.
void RelaysDesigner::setRelaysCount(int rows)
{
    rows = qBound(0, rows, Relays::MaxRelays);
    const int current = relaysCount();
    if (rows == current)
        return;
    WaitCursor wait;
    for (int row = current; row < rows; ++row) {
        // Texts and flags are set before the item joins the tree, so they raise no itemChanged.
        auto *item = new QTreeWidgetItem;
        item->setText(RelayIndex, QString::number(row));
        item->setText(RelayType, QStringLiteral("0"));
        item->setText(RelayState, tr("Off"));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        treeRelays->addTopLevelItem(item);

        auto *type = new QComboBox;
        // The entry's position is the type code sent to the module and saved in the document, so
        // the order must follow Relays::RelayType.
        type->addItems({tr("None"), tr("Normal"), tr("Inverse")});
        if (m_style)
            type->setStyle(m_style);
        connect(type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RelaysDesigner::changed);
        treeRelays->setItemWidget(item, RelayType, type);

        auto *groups = new GroupsWidget;
        groups->setGroupsCount(Relays::GroupCount);
        groups->setProperty(IndexProperty, row);
        connect(groups, &GroupsWidget::changed, this, &RelaysDesigner::changed);
        treeRelays->setItemWidget(item, RelayGroups, groups);

        treeRelays->setItemWidget(item, RelayActions, actionButtons(row));
    }
    // Taking an item out passes its ownership to the caller, hence the delete.
    for (int row = current - 1; row >= rows; --row)
        delete treeRelays->takeTopLevelItem(row);
}

// A row counts as used when it has a type, a group, a name or a comment; the state text does not
// count. The result is -1 when no row is used, so that adding 1 gives the number of rows to keep.
int RelaysDesigner::lastRowInUse() const
{
    for (int row = relaysCount() - 1; row >= 0; --row) {
        const QTreeWidgetItem *item = treeRelays->topLevelItem(row);
        if (typeOf(row)->currentIndex() > 0 || groupsOf(row)->groupsU() != 0
            || !item->text(RelayName).isEmpty() || !item->text(RelayComment).isEmpty())
            return row;
    }
    return -1;
}

// Before the first valid status answer m_moduleRelays is -1 and every row is asked.
int RelaysDesigner::relaysToAsk() const
{
    return m_moduleRelays >= 0 ? qMin(relaysCount(), m_moduleRelays) : relaysCount();
}

// ---- Requests ------------------------------------------------------------

void RelaysDesigner::actionClicked()
{
    const QObject *button = sender();
    if (!button || !m_exchange.isOpened())
        return;
    // The delay goes out high byte first: 1500 ms is 0x05DC, so d2 is 05 and d3 is DC. It
    // accompanies every action, and no answer is awaited here.
    const quint16 delay = quint16(spinDelay->value());
    sendPacket(quint8(address()), Relays::Switch, quint8(button->property(IndexProperty).toInt()),
               quint8(button->property(ActionProperty).toInt()), quint8(delay >> 8), quint8(delay));
}

void RelaysDesigner::on_buttonTypeAll_clicked()
{
    const int index = comboTypeAll->currentIndex();
    // No entry is selected.
    if (index < 0)
        return;
    for (int row = 0; row < relaysCount(); ++row)
        typeOf(row)->setCurrentIndex(index);
}

void RelaysDesigner::on_buttonPing_clicked()
{
    m_exchange.ping(buttonPing, address());
}

void RelaysDesigner::on_buttonAddrGet_clicked()
{
    // A negative result means no address was found; the field then keeps its value.
    const int found = m_exchange.requestAddress();
    if (found >= 0)
        spinAddress->setValue(found);
}

void RelaysDesigner::on_buttonAddrSet_clicked()
{
    m_exchange.setAddress(buttonAddrSet, address());
}

// Asks for the number of relays first, fits the table to it and then polls one relay after
// another. On failure the rows already polled keep their new state and the rest their old one.
bool RelaysDesigner::readStates()
{
    const quint8 to = quint8(address());
    const QByteArray status = m_exchange.exchange(ModuleExchange::SingleAnswer, to, Relays::StatusRequest);
    // In an answer, byte 2 is the module's address, byte 3 the code, and d0 to d3 follow from byte
    // 4.
    if (status.isEmpty() || byteAt(status, 2) != to || byteAt(status, 3) != Relays::Status)
        return false;
    // If the module reports 8 relays and row 11 is the last one in use, the table gets max(8, 12)
    // = 12 rows, while relaysToAsk() gives 8.
    m_moduleRelays = byteAt(status, 4);
    // Rows the document fills stay, even when the module has fewer relays.
    setRelaysCount(qMax(m_moduleRelays, lastRowInUse() + 1));
    WaitCursor wait;
    for (int row = 0; row < relaysToAsk(); ++row) {
        sendPacket(to, Relays::ReadState, quint8(row));
        const QByteArray answer = m_exchange.receive(ModuleExchange::LoopStep);
        if (!checkPacket(answer))
            return false;
        // Comparing the relay index keeps an answer meant for another row from being shown in this
        // one.
        if (byteAt(answer, 2) != to || byteAt(answer, 3) != Relays::State || byteAt(answer, 4) != row) {
            ModuleExchange::blink(buttonRelaysStatus, false);
            return false;
        }
        treeRelays->topLevelItem(row)->setText(RelayState, byteAt(answer, 5) ? tr("On") : tr("Off"));
    }
    ModuleExchange::blink(buttonRelaysStatus, true);
    return true;
}

void RelaysDesigner::on_buttonRelaysStatus_clicked()
{
    readStates();
}

void RelaysDesigner::on_buttonRelaysGet_clicked()
{
    if (!m_exchange.isOpened())
        return;
    // Called for the relay count that limits the loop below and for the rows it needs. The result
    // is not tested, so the configuration is requested even when a state could not be read.
    readStates();
    {
        WaitCursor wait;
        const quint8 to = quint8(address());
        for (int row = 0; row < relaysToAsk(); ++row) {
            sendPacket(to, Relays::ReadRelay, quint8(row));
            const QByteArray answer = m_exchange.receive(ModuleExchange::LoopStep);
            if (!checkPacket(answer))
                return;
            // Only the relay asked for.
            if (byteAt(answer, 2) != to || byteAt(answer, 3) != Relays::RelayConfig
                || byteAt(answer, 4) != row) {
                ModuleExchange::blink(buttonRelaysGet, false);
                return;
            }
            // d1 is the type, limited to the last entry because the combo box has only three. The
            // group mask follows in d2 and d3, high byte first.
            typeOf(row)->setCurrentIndex(qMin(int(byteAt(answer, 5)), int(Relays::InverseRelay)));
            groupsOf(row)->setGroupsU(be16(answer, 6));
        }
    }
    ModuleExchange::blink(buttonRelaysGet, true);
    readStates();
}

void RelaysDesigner::on_buttonRelaysWrite_clicked()
{
    if (!m_exchange.isOpened())
        return;
    {
        WaitCursor wait;
        const quint8 to = quint8(address());
        for (int row = 0; row < relaysToAsk(); ++row) {
            // Bit g stands for group g: membership in the groups shown as 1 and 3 is 0x0005, sent
            // as 00 05.
            const quint16 mask = groupsOf(row)->groupsU();
            sendPacket(to, Relays::WriteRelay, quint8(row), quint8(typeOf(row)->currentIndex()),
                       quint8(mask >> 8), quint8(mask));
            const QByteArray answer = m_exchange.receive(ModuleExchange::LoopStep);
            // Besides address, code and relay, d1 must be 0, the module's sign of acceptance. The
            // first failure ends the loop, but relays written before it keep their new
            // configuration in the module.
            if (!checkPacket(answer) || byteAt(answer, 2) != to || byteAt(answer, 3) != Relays::RelayWritten
                || byteAt(answer, 4) != row || byteAt(answer, 5) != 0) {
                ModuleExchange::blink(buttonRelaysWrite, false);
                return;
            }
        }
    }
    ModuleExchange::blink(buttonRelaysWrite, true);
    readStates();
}

void RelaysDesigner::on_buttonRelaysClear_clicked()
{
    // The tables are emptied even without a connection; only the clearing of the module depends on
    // one.
    reset();
    if (!m_exchange.isOpened())
        return;
    // Declared outside the block because it is examined after the wait cursor's scope has ended.
    QByteArray answer;
    {
        WaitCursor wait;
        answer = m_exchange.exchange(ModuleExchange::SingleAnswer,
                                     ModuleFrame::clearRequest(Family, quint8(address())));
    }
    // Once the module confirms, its configuration is read back, so the table shows what the module
    // now holds.
    if (!answer.isEmpty() && byteAt(answer, 2) == address()
        && byteAt(answer, 3) == ModuleFrame::PositiveAnswer)
        on_buttonRelaysGet_clicked();
}

// The address, the switching delay and the relay count last reported by the module are left as
// they are.
void RelaysDesigner::reset()
{
    for (int row = 0; row < relaysCount(); ++row) {
        typeOf(row)->setCurrentIndex(Relays::NoRelay);
        groupsOf(row)->setGroupsU(0);
        QTreeWidgetItem *item = treeRelays->topLevelItem(row);
        item->setText(RelayState, tr("Off"));
        item->setText(RelayName, QString());
        item->setText(RelayComment, QString());
    }
    for (int g = 0; g < treeGroups->topLevelItemCount(); ++g) {
        QTreeWidgetItem *item = treeGroups->topLevelItem(g);
        item->setText(GroupName, QString());
        item->setText(GroupComment, QString());
    }
}

// ---- Editing -------------------------------------------------------------

void RelaysDesigner::on_treeRelays_itemChanged(QTreeWidgetItem *, int)
{
    changed();
}

void RelaysDesigner::on_treeGroups_itemChanged(QTreeWidgetItem *, int)
{
    changed();
}

void RelaysDesigner::on_treeRelays_itemClicked(QTreeWidgetItem *item, int)
{
    // Setting the flags emits itemChanged, which would report a mere click as an edit.
    const QSignalBlocker blocker(treeRelays);
    // Flags belong to the whole item and not to a column, so they are set anew at each click. Only
    // the name and comment columns allow editing; the comparison relies on these two being last in
    // RelayColumn.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (treeRelays->currentColumn() >= RelayName)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
}

void RelaysDesigner::on_treeGroups_itemClicked(QTreeWidgetItem *item, int)
{
    const QSignalBlocker blocker(treeGroups);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // As in the relay table, name and comment must stay the last columns of GroupColumn.
    if (treeGroups->currentColumn() >= GroupName)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
}

void RelaysDesigner::changed()
{
    emit changeNotifier->changed();
}

// ---- Document ------------------------------------------------------------

QByteArray RelaysDesigner::save() const
{
    ChunkStream stream;
    // The row count must precede the relay records, because load creates the rows from it before
    // it fills them.
    stream.add(Doc::Address, spinAddress->value());
    stream.add(Doc::Rows, relaysCount());
    // Collects the groups of all relays that have a type, so the group records can be written only
    // after the relay loop. With relay 0 normal in mask 0x0003 and relay 1 of type None in 0x0004,
    // used is 0x0003 and group 2 is stored as unused.
    quint16 used = 0;
    for (int row = 0; row < relaysCount(); ++row) {
        const QTreeWidgetItem *item = treeRelays->topLevelItem(row);
        const quint16 groups = groupsOf(row)->groupsU();
        const int type = typeOf(row)->currentIndex();
        if (type != Relays::NoRelay)
            used |= groups;
        ChunkStream record;
        record.add(Doc::RelayIndex, row);
        record.add(Doc::RelayGroups, groups);
        record.add(Doc::RelayType, type);
        record.add(Doc::RelayName, item->text(RelayName));
        record.add(Doc::RelayComment, item->text(RelayComment));
        ModuleDocument::addNested(stream, Doc::Relay, record);
    }
    for (int g = 0; g < treeGroups->topLevelItemCount(); ++g) {
        const QTreeWidgetItem *item = treeGroups->topLevelItem(g);
        ChunkStream record;
        record.add(Doc::GroupIndex, g);
        record.add(Doc::GroupName, item->text(GroupName));
        record.add(Doc::GroupComment, item->text(GroupComment));
        record.add(Doc::GroupUsed, bool(used & (1u << g)));
        ModuleDocument::addNested(stream, Doc::Group, record);
    }
    return ModuleDocument::pack(stream);
}

// Applies chunks as they come and empties nothing first: whatever the data does not mention keeps
// its present content. The result is true in every case.
bool RelaysDesigner::load(QByteArray data)
{
    ChunkStream stream;
    ModuleDocument::unpack(data, &stream);
    int nextRelay = 0;
    while (stream.read()) {
        int value = 0;
        switch (stream.id()) {
        case Doc::Address:
            if (stream.get(value))
                spinAddress->setValue(value);
            break;
        case Doc::Rows:
            if (stream.get(value))
                setRelaysCount(value);
            break;
        case Doc::Relay: {
            // Records fill the rows in document order; the stored index is
            // not looked at.
            const int row = nextRelay++;
            // Records beyond the table's rows are dropped.
            if (row >= relaysCount())
                break;
            ChunkStream record = ModuleDocument::nestedAt(stream);
            QTreeWidgetItem *item = treeRelays->topLevelItem(row);
            while (record.read()) {
                quint16 groups = 0;
                QString text;
                switch (record.id()) {
                case Doc::RelayGroups:
                    if (record.get(groups))
                        groupsOf(row)->setGroupsU(groups);
                    break;
                case Doc::RelayType:
                    // Limited to the three entries of the combo box.
                    if (record.get(value))
                        typeOf(row)->setCurrentIndex(qBound(0, value, int(Relays::InverseRelay)));
                    break;
                case Doc::RelayName:
                    if (record.get(text))
                        item->setText(RelayName, text);
                    break;
                case Doc::RelayComment:
                    if (record.get(text))
                        item->setText(RelayComment, text);
                    break;
                default:
                    break;
                }
            }
            break;
        }
        case Doc::Group: {
            ChunkStream record = ModuleDocument::nestedAt(stream);
            int g = -1;
            // Unlike relay records, a group record is placed by its stored index; one without an
            // index, or with one outside the table, is skipped. GroupUsed is not read, since save
            // works it out afresh from the relays.
            if (!record.value(Doc::GroupIndex, g) || g < 0 || g >= treeGroups->topLevelItemCount())
                break;
            QTreeWidgetItem *item = treeGroups->topLevelItem(g);
            QString text;
            if (record.value(Doc::GroupName, text))
                item->setText(GroupName, text);
            if (record.value(Doc::GroupComment, text))
                item->setText(GroupComment, text);
            break;
        }
        // Unknown chunks are passed over.
        default:
            break;
        }
    }
    return true;
}
