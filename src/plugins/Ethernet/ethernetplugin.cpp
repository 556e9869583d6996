/*
 * Keeps the socket properties of the pins on an Ethernet bus and a graphical socket view in step.
 * readPin() turns a pin into a block description, updateBus() merges these into the stored view,
 * and after an accepted edit storeView() and applyPinsProperties() write the result back to the
 * bus and its pins. One editor window, and so one view, serves every bus, which is why its content
 * is replaced for each use. Path lookups use a second view, loaded from the bytes stored on the
 * bus, and leave the editor's view alone.
 */
#include "ethernetplugin.h"

#include "ethernet_editor.h"

#include <kel/blockitem.h>
#include <kel/keltypes.h>

#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <algorithm>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initEthernetResources()
{
    Q_INIT_RESOURCE(ethernet);
}

namespace {

// Key of the saved view among the bus properties. Views already stored are found by this text
// alone, so changing it would lose them.
constexpr char ViewProperty[] = "_ethernet_view_";
constexpr char ViewComment[] = "QNBConnection, for internal use only";
constexpr int FixedHidden = 3;
constexpr int HiddenInternal = 6;

// These two texts are property keys, for example "Socket 0 Type" and "Socket 0 Port".
// addPropertiesToPin(), readPin() and applyPinsProperties() all build them here and must agree,
// with numbers counted from 0.
QString socketType(int i)
{
    return QStringLiteral("Socket %1 Type").arg(i);
}

QString socketPort(int i)
{
    return QStringLiteral("Socket %1 Port").arg(i);
}

// The last property of the name (stored lists may hold two after a merge).
QVariant lastValue(const PropertyStorage &storage, const QString &name)
{
    // Stays an invalid QVariant when the name is absent; selectedOf() turns that into -1 and
    // toInt() into 0.
    QVariant value;
    for (const PropertyStorage::Property &p : storage)
        if (p.name == name)
            value = p.value;
    return value;
}

// Index of the selected entry, or -1 when the value is no KEL::Enum, as for a pin that lacks the
// property. Callers use -1 to skip a socket or a whole pin.
int selectedOf(const QVariant &value)
{
    return value.userType() == qMetaTypeId<KEL::Enum>() ? value.value<KEL::Enum>().selectedValue() : -1;
}

}  // namespace

EthernetPlugin::EthernetPlugin()
    : m_socketKinds{QStringLiteral("Fixed sockets (for static TCP or UDP connection numbers)"),
                    QStringLiteral("Variable sockets (for dynamic configuration)")}
    , m_portKinds(EthernetView::portTypeNames())
{
    initEthernetResources();
}

EthernetPlugin::~EthernetPlugin()
{
    if (!QCoreApplication::instance())
        (void)m_pathView.release();  // a widget cannot go without its application
    // A window can only go while the application still stands.
    if (m_editor && QCoreApplication::instance()) {
        m_editor->close();
        delete m_editor;
    }
}

// Created on first use and then kept, so the plug-in can exist without a window. Since view()
// hands out this editor's view, whatever one bus left there is seen by the next caller unless it
// is removed first.
EthernetEditor *EthernetPlugin::editor()
{
    if (!m_editor)
        m_editor = new EthernetEditor;
    return m_editor;
}

EthernetView *EthernetPlugin::view()
{
    return editor()->view();
}

// The name is the only link between a pin and its block in the view: block "PLC" with pin "eth0"
// gives "PLC (eth0)". A renamed device therefore counts as a new block in updateBus(), and the old
// one is removed. The two-argument arg() replaces both markers in one pass, so a "%2" inside the
// device name stays as it is.
QString EthernetPlugin::createEthBlockName(const BlockItemPin *pin)
{
    if (!pin)
        return QString();
    const BlockItem *block = pin->block();
    const QString name = block ? block->propertyValueByName(QStringLiteral("name")).toString() : QString();
    return QStringLiteral("%1 (%2)").arg(name, pin->text());
}

QList<PropertyStorage::Property> EthernetPlugin::addProperties(const BlockBusItem *, PropertyStorage)
{
    return {PropertyStorage::Property(QString::fromLatin1(ViewProperty), QByteArray(),
                                      QString::fromLatin1(ViewComment), HiddenInternal)};
}

QList<PropertyStorage::Property> EthernetPlugin::addPropertiesToPin(const BlockItemPin *,
                                                                    PropertyStorage current)
{
    // The list returned depends on the values the pin holds now. Selection 1 gives the path list;
    // anything else, including no selection yet, gives the count and the numbered sockets.
    const bool variable = selectedOf(lastValue(current, QStringLiteral("Socket parameters"))) == 1;
    const int count = lastValue(current, QStringLiteral("Sockets count")).toInt();
    const int hidden = current.propertyValueByName(QStringLiteral("fixed properties")).toBool() ? 2 : 0;
    QList<PropertyStorage::Property> out;
    out.append({QStringLiteral("Socket parameters"), QVariant::fromValue(KEL::Enum(m_socketKinds, 0)),
                QStringLiteral("Select type of device Socket properties (UDP and TCP)"), FixedHidden});
    out.append(
        {QStringLiteral("fixed properties"), false, QStringLiteral("Hide Socket properties"), FixedHidden});
    out.append({QStringLiteral("IP Address"), QStringLiteral("127.0.0.1"), QString(), 0});
    if (variable) {
        out.append({QStringLiteral("Sockets pathes"), QStringList(),
                    QStringLiteral("Add devices pathes here"), hidden});
        return out;
    }
    out.append({QStringLiteral("Sockets count"), 0, QStringLiteral("Number of used sockets"), FixedHidden});
    if (count > MaxSockets)
        qWarning() << "[EthernetPlugin::addPropertiesToPin] Error: socket count" << count << "over"
                   << MaxSockets << ", only the first ones get entries";
    // Entries come in pairs, with default ports that differ: a count of 3 gives 1000, 1001 and
    // 1002. A count of zero or below gives none, and readPin() applies the same upper bound.
    for (int i = 0; i < qMin(count, int(MaxSockets)); ++i) {
        out.append({socketType(i), QVariant::fromValue(KEL::Enum(m_portKinds)), QString(), hidden});
        out.append({socketPort(i), 1000 + i, QString(), hidden});
    }
    return out;
}

QList<TQPluginBase::PluginAction> EthernetPlugin::addActions(const BlockBusItem *)
{
    PluginAction edit;
    edit.name = QStringLiteral("edit");
    edit.text = QStringLiteral("Edit");
    edit.flags = ApplyProperties | UpdateProperties;
    edit.icon = EditIcon;
    PluginAction build;
    build.name = QStringLiteral("build");
    build.text = QStringLiteral("Build view");
    build.flags = ApplyProperties | UpdateProperties;
    build.icon = CustomIcon;
    build.customIcon = QIcon(QStringLiteral(":/icons/quickopen.png"));
    build.tooltip = QStringLiteral("Automaticaly create connections");
    return {edit, build};
}

bool EthernetPlugin::checkAction(const BlockBusItem *, const PluginAction &)
{
    return true;
}

// Fills d from the pin's properties and returns false when the pin has neither kind of socket
// configuration; the callers then leave that pin out. d is reset first, so nothing of an earlier
// pin remains in it.
bool EthernetPlugin::readPin(const BlockItemPin *pin, EthernetView::EthernetBlock &d) const
{
    d = EthernetView::EthernetBlock();
    d.name = createEthBlockName(pin);
    d.ip = pin->propertyValueByName(QStringLiteral("IP Address")).toString();
    d.editable = true;
    d.variable = false;
    if (const BlockItem *block = pin->block())
        d.pos = block->pos();
    const int kind = selectedOf(pin->propertyValueByName(QStringLiteral("Socket parameters")));
    if (kind == 0) {
        for (int i = 0;
             i < qMin(pin->propertyValueByName(QStringLiteral("Sockets count")).toInt(), int(MaxSockets));
             ++i) {
            const int type = selectedOf(pin->propertyValueByName(socketType(i)));
            // A number without a selected type is no socket, so the set can end up smaller than
            // the stored count.
            if (type == -1)
                continue;
            EthernetView::EthernetPin socket;
            socket.type = type;
            socket.port = pin->propertyValueByName(socketPort(i)).toInt();
            EthernetView::addToSet(d.pins, socket);
        }
        return true;
    }
    if (kind == 1) {
        d.variable = true;
        const QStringList entries = pin->propertyValueByName(QStringLiteral("Sockets pathes")).toStringList();
        for (const QString &entry : entries) {
            // An entry reads kind:port. "502" alone has one part and is skipped. An unknown kind
            // falls back to index 0, a port that is not a number becomes 0, and a negative port
            // drops the entry.
            const QStringList parts = entry.split(QLatin1Char(':'));
            if (parts.size() != 2)
                continue;
            EthernetView::EthernetPin socket;
            socket.port = parts.at(1).toInt();
            socket.type = qMax(0, m_portKinds.indexOf(parts.at(0)));
            if (socket.port >= 0)
                EthernetView::addToSet(d.pins, socket);
        }
        return true;
    }
    return false;
}

// Merges the stored view with the pins as they are now: blocks found by name are updated, missing
// ones added. Anything in the view before the call is lost, and without a bus the view stays
// empty. The bus itself is only read.
void EthernetPlugin::updateBus(BlockBusItem *bus)
{
    EthernetView *v = view();
    v->removeAll();
    if (!bus)
        return;
    v->load(bus->propertyValueByName(QString::fromLatin1(ViewProperty)).toByteArray());
    QStringList names;
    for (const BlockItemPin *pin : bus->connectedPins()) {
        EthernetView::EthernetBlock d;
        if (!readPin(pin, d))
            continue;
        if (BlockItem *block = v->findBlock(d.name))
            v->updateEthBlock(block, d);
        else
            v->addNewBlock(d);
        names.append(d.name);
    }
    // Must follow the loop, when the names are complete. Blocks of pins that were disconnected,
    // renamed or not readable are missing from the list and go. Sockets of variable blocks and the
    // connections are renewed after that, on the final set of blocks.
    v->removeRedundantBlocks(names);
    v->addPinsToVariableBlocks();
    v->reconnectAll();
}

// Adds a block per readable pin without looking for an existing one, so the caller has to empty
// the view first, as runAction() does. Connections come from connectBlocks(), not from the stored
// view.
void EthernetPlugin::buildEthView(BlockBusItem *bus)
{
    EthernetView *v = view();
    if (!bus)
        return;
    for (const BlockItemPin *pin : bus->connectedPins()) {
        EthernetView::EthernetBlock d;
        if (readPin(pin, d))
            v->addNewBlock(d);
    }
    v->addPinsToVariableBlocks();
    v->connectBlocks();
}

void EthernetPlugin::applyPinsProperties(BlockBusItem *bus)
{
    if (!bus)
        return;
    EthernetView *v = view();
    for (BlockItemPin *pin : bus->connectedPins()) {
        const EthernetView::EthernetBlock d = v->ethBlockProperties(createEthBlockName(pin));
        if (!d.name.isEmpty())
            pin->setPropertyValue(QStringLiteral("IP Address"), d.ip);
        // Sockets marked variable are left out of the stored path list, so that only the block's
        // own ones are written to the pin.
        EthernetView::PinSet own;
        for (const EthernetView::EthernetPin &p : d.pins)
            if (!p.variable)
                own.append(p);
        if (d.variable) {
            QStringList entries;
            for (const EthernetView::EthernetPin &p : qAsConst(own))
                entries.append(QStringLiteral("%1:%2").arg(m_portKinds.value(p.type)).arg(p.port));
            pin->setPropertyValue(QStringLiteral("Sockets pathes"), entries);
            continue;
        }
        const int count = pin->propertyValueByName(QStringLiteral("Sockets count")).toInt();
        // The numbering below needs exactly one number per socket. When the counts differ, the
        // pin's socket entries stay untouched; its IP address may already have been written.
        if (count != d.pins.size())
            continue;
        // Sockets that the pin already numbers keep their numbers, so that
        // an edit renumbers nothing; the others take the free numbers in
        // kind and port order.
        QVector<int> numberOf(d.pins.size(), -1);
        // First pass: a stored number whose type and port still exist in the view claims that
        // socket. If the pin holds 1000 as number 0 and 1001 as number 1, and the view now has
        // 1001 and 1005 of the same type, 1001 keeps number 1 and 1005 is left for the second
        // pass, which gives it number 0.
        QVector<bool> taken(count, false);
        for (int i = 0; i < count; ++i) {
            EthernetView::EthernetPin stored;
            stored.type = selectedOf(pin->propertyValueByName(socketType(i)));
            stored.port = pin->propertyValueByName(socketPort(i)).toInt();
            const int at = d.pins.indexOf(stored);
            if (stored.type != -1 && at >= 0 && numberOf.at(at) == -1) {
                numberOf[at] = i;
                taken[i] = true;
            }
        }
        QList<int> rest;
        for (int k = 0; k < d.pins.size(); ++k)
            if (numberOf.at(k) == -1)
                rest.append(k);
        std::sort(rest.begin(), rest.end(), [&](int x, int y) {
            const EthernetView::EthernetPin &a = d.pins.at(x);
            const EthernetView::EthernetPin &b = d.pins.at(y);
            return a.type != b.type ? a.type < b.type : a.port < b.port;
        });
        // The search cannot run past the end: there are as many numbers as sockets, so each socket
        // left over has a free number waiting.
        int next = 0;
        for (int k : qAsConst(rest)) {
            while (taken.at(next))
                ++next;
            numberOf[k] = next;
            taken[next] = true;
        }
        // Writing starts only after all stored entries were compared; writing earlier could
        // overwrite an entry that still had to be matched.
        for (int k = 0; k < d.pins.size(); ++k) {
            const EthernetView::EthernetPin &p = d.pins.at(k);
            pin->setPropertyValue(socketType(numberOf.at(k)),
                                  QVariant::fromValue(KEL::Enum(m_portKinds, p.type)));
            pin->setPropertyValue(socketPort(numberOf.at(k)), p.port);
        }
    }
}

void EthernetPlugin::storeView(BlockBusItem *bus)
{
    const QByteArray bytes = view()->save();
    // A failed set means the bus does not carry the property yet, so it is added with the same
    // comment and level that addProperties() uses.
    if (!bus->setPropertyValue(QString::fromLatin1(ViewProperty), bytes))
        bus->addProperty(QString::fromLatin1(ViewProperty), bytes, QString::fromLatin1(ViewComment),
                         HiddenInternal);
}

// Runs "edit" or "build"; other names do nothing. Both end in the editor, and "build" first
// replaces the stored view with one made from the pins.
void EthernetPlugin::runAction(BlockBusItem *bus, const PluginAction &action)
{
    if (!bus)
        return;
    const bool build = action.name == QLatin1String("build");
    if (!build && action.name != QLatin1String("edit"))
        return;
    if (build) {
        view()->removeAll();
        buildEthView(bus);
        // Has to be stored before updateBus(), which empties the view and loads it again from the
        // bus property; otherwise the new connections would be lost.
        storeView(bus);
    }
    updateBus(bus);
    // Only an accepted editor changes the bus and the device pins: Cancel
    // leaves everything as it was (a rebuilt view stays stored).
    if (editor()->exec() == QDialog::Accepted) {
        storeView(bus);
        applyPinsProperties(bus);
    }
    // Throws away what a cancelled edit left in the shared view; after Ok the content is already
    // on the bus.
    view()->removeAll();
}

void EthernetPlugin::checkBus(BlockBusItem *bus)
{
    updateBus(bus);
}

// Finds the paths between two pins in the view stored on the first bus of pin, each paired with
// the text of pin. Edits still open in the editor do not show here, because only stored bytes are
// read.
QList<QPair<QString, QString>> EthernetPlugin::pathes(BlockItemPin *pin, BlockItemPin *other,
                                                      bool write) const
{
    QList<QPair<QString, QString>> out;
    if (!pin)
        return out;
    const QList<BlockBusItem *> buses = pin->buses();
    if (buses.isEmpty() || !buses.first())
        return out;
    const QByteArray bytes =
        buses.first()->propertyValueByName(QString::fromLatin1(ViewProperty)).toByteArray();
    // Loading a view for each query would be wasteful, so the last one is kept with the bytes it
    // came from. Comparing the bytes also covers a change of bus: different content forces a
    // reload, while equal content gives the same view.
    if (!m_pathView || bytes != m_pathBytes) {
        m_pathView = std::make_unique<EthernetView>();
        m_pathView->load(bytes);
        m_pathBytes = bytes;
    }
    for (const QString &path :
         m_pathView->getPathes(createEthBlockName(pin), createEthBlockName(other), write))
        out.append(qMakePair(pin->text(), path));
    return out;
}

QList<QPair<QString, QString>> EthernetPlugin::readPathes(BlockItemPin *pin, BlockItemPin *other)
{
    return pathes(pin, other, false);
}

QList<QPair<QString, QString>> EthernetPlugin::writePathes(BlockItemPin *pin, BlockItemPin *other)
{
    return pathes(pin, other, true);
}
