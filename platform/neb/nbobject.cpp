/*
 * Implements named events, handlers and properties, with each connection a shared record listed at
 * its source, target and performer. Raising an event checks the argument types, picks the matching
 * connections under the global event lock, queues the calls that have a performer and makes the
 * others after unlocking. A performer takes its whole queue under the same lock and runs it
 * outside. Unlinking removes a record from the lists, while shared ownership keeps it in memory
 * for calls still queued or running. Property values have a lock per object, and the class
 * registry has its own.
 */
#include "nbobject.h"

#include "nbstring.h"

#include <QDebug>
#include <QSet>

#include <atomic>
#include <mutex>

namespace {

// One link from an event to a handler or callable. The object pointers are read and cleared under
// eventsMutex(); running a call outside that lock uses only call and alive, and call stays
// unchanged once the connection is listed.
struct Connection
{
    quint64 id = 0;
    NBObject *source = nullptr;
    QString event;
    NBObject *target = nullptr;  // null for a callable
    QString handler;
    NBObject *performer = nullptr;
    // A copy of the handler's function made when connecting, so registering another handler under
    // the same name later leaves this connection as it was.
    std::function<void(const NBEventArgs &)> call;
    // False once the target or the performer is gone or the connection was
    // removed; queued calls of a dead connection are skipped.
    std::atomic<bool> alive{true};
};
using ConnectionPtr = std::shared_ptr<Connection>;

// Owns a copy of the argument values and a share of the connection, so it can wait after the raise
// has returned and the connection has been unlinked.
struct QueuedCall
{
    ConnectionPtr connection;
    NBEventArgs args;
};

// A raise must match types exactly; argNames is only reported to callers and not compared with the
// number of types.
struct EventDecl
{
    std::vector<std::type_index> types;
    QStringList argNames;
};

// One lock for the event tables of all objects: connections span two or
// three objects, and destruction must reach all of them consistently. It is
// never held while a handler runs.
// Never destroyed, like connectionsById(): objects with static storage may
// be destroyed after any function-local static would be.
std::mutex &eventsMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

std::mutex &classesMutex()
{
    static std::mutex m;
    return m;
}

QHash<QString, QString> &classParents()
{
    static QHash<QString, QString> parents;
    return parents;
}

// Starts at 1 because 0 is what the connect functions return for a refusal.
std::atomic<quint64> nextConnectionId{1};

QString typeList(const std::vector<std::type_index> &types)
{
    QStringList names;
    // These are the compiler's type names, which GCC and Clang give in mangled form: QString and
    // int print as "(7QString, i)".
    for (const auto &t : types)
        names << QString::fromLatin1(t.name());
    return QLatin1Char('(') + names.join(QLatin1String(", ")) + QLatin1Char(')');
}

// Tells whether a handler can take an event's leading arguments. An event of (QString, QVariant)
// fits handlers of (), (QString) and (QString, QVariant), but not one of (QVariant).
bool isPrefix(const std::vector<std::type_index> &handler, const std::vector<std::type_index> &event)
{
    if (handler.size() > event.size())
        return false;
    for (size_t i = 0; i < handler.size(); ++i) {
        if (handler[i] != event[i])
            return false;
    }
    return true;
}

// Erasing shifts the later entries down and so keeps their order, which for outgoing is the order
// of delivery. A connection that isn't in the list is no error.
void removeFrom(std::vector<ConnectionPtr> &list, const Connection *c)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == c) {
            list.erase(it);
            return;
        }
    }
}

}  // namespace

class NBObjectPrivate
{
public:
    QString name;
    QString className = QStringLiteral("NBObject");
    QString parentClassName;

    mutable std::mutex propertiesMutex;
    QHash<QString, QVariant> properties;
    // Names in the order they were first set, which the hash doesn't keep.
    QStringList propertyOrder;

    // Guarded by eventsMutex().
    QHash<QString, EventDecl> events;
    // Shared, so a handler that is running outlives its replacement under the same name.
    QHash<QString, std::shared_ptr<NBObjectDetail::Handler>> handlers;
    std::vector<ConnectionPtr> outgoing;  // this object is the source
    std::vector<ConnectionPtr> incoming;  // this object is target or performer
    // Calls waiting for this object as performer, oldest first.
    std::vector<QueuedCall> queue;
    // Set with every call queued: an owner that looks for queued calls
    // often (a server's tick, once per session) passes an empty queue
    // without the lock all objects share.
    std::atomic<bool> maybeQueued{false};
    // Set by the first connection that names this object as performer and not cleared when that
    // connection goes.
    bool performer = false;
    // Keeps a misuse that repeats from flooding the log. Entries are event names, so after one
    // complaint about a name, later ones of either kind stay silent.
    QSet<QString> reported;  // events whose misuse was logged already

    // With eventsMutex() held: detach a connection from every list. A killed
    // connection also skips the calls already queued for it.
    static void unlink(const ConnectionPtr &c, bool kill = true)
    {
        // The caller must pass a ConnectionPtr of its own: a reference to an element of one of
        // these lists would dangle once that element is erased.
        if (kill)
            c->alive = false;
        connectionsById().remove(c->id);
        if (c->source)
            removeFrom(c->source->d->outgoing, c.get());
        if (c->target)
            removeFrom(c->target->d->incoming, c.get());
        // A performer that is also the target has a single entry in incoming, already removed
        // above.
        if (c->performer && c->performer != c->target)
            removeFrom(c->performer->d->incoming, c.get());
        // A record that a queued call still shares thus no longer points at objects that may be
        // destroyed before the call's turn comes.
        c->source = c->target = c->performer = nullptr;
    }

    // With eventsMutex() held: every linked connection by id.
    static QHash<quint64, ConnectionPtr> &connectionsById()
    {
        static auto *all = new QHash<quint64, ConnectionPtr>;
        return *all;
    }
};

NBObject::NBObject(const QString &name)
    : d(std::make_unique<NBObjectPrivate>())
{
    d->name = name;
    // Declared here so that setProperty() finds its event even when a derived constructor calls
    // it.
    registerEvent<QString, QVariant>(QStringLiteral("propertyChanged"),
                                     {QStringLiteral("name"), QStringLiteral("value")});
}

NBObject::~NBObject()
{
    // Runs while d still exists, since unlinking goes through its lists, and other objects hold
    // records that point back here.
    disconnectAll();
}

QString NBObject::name() const
{
    std::lock_guard<std::mutex> lock(d->propertiesMutex);
    return d->name;
}

void NBObject::setName(const QString &name)
{
    std::lock_guard<std::mutex> lock(d->propertiesMutex);
    d->name = name;
}

// ---- Class identity -------------------------------------------------------

void NBObject::registerClass(const QString &className, const QString &parentClassName)
{
    {
        std::lock_guard<std::mutex> lock(classesMutex());
        auto &parents = classParents();
        auto it = parents.constFind(className);
        // The first parent recorded for a class name stands. A different one given later is logged
        // and kept out of the registry, though this object still stores it for parentClassName().
        if (it == parents.constEnd())
            parents.insert(className, parentClassName);
        else if (*it != parentClassName)
            qWarning("[NBObject::registerClass] class %s is registered with parent %s, not %s",
                     qPrintable(className), qPrintable(*it), qPrintable(parentClassName));
    }
    // Taken after the registry lock is released, so the two are not nested.
    std::lock_guard<std::mutex> lock(d->propertiesMutex);
    d->className = className;
    d->parentClassName = parentClassName;
}

QString NBObject::className() const
{
    std::lock_guard<std::mutex> lock(d->propertiesMutex);
    return d->className;
}

quint32 NBObject::classNameID() const
{
    return NBString::hash(className());
}

QString NBObject::parentClassName() const
{
    std::lock_guard<std::mutex> lock(d->propertiesMutex);
    return d->parentClassName;
}

QString NBObject::registeredParentClass(const QString &className)
{
    std::lock_guard<std::mutex> lock(classesMutex());
    return classParents().value(className);
}

bool NBObject::inherits(const QString &name) const
{
    // Follows the registry upwards: with A registered under B and B under NBObject, it compares A,
    // B and NBObject, then stops, as an unregistered name has an empty parent.
    QString current = className();
    // The chain is short; the bound only guards against a registered cycle.
    for (int depth = 0; depth < 64 && !current.isEmpty(); ++depth) {
        if (current == name)
            return true;
        current = registeredParentClass(current);
    }
    // The root counts as an ancestor even where the chain breaks at a class nobody registered.
    return name == QLatin1String("NBObject");
}

// ---- Properties -------------------------------------------------------------

QVariant NBObject::property(const QString &name) const
{
    std::lock_guard<std::mutex> lock(d->propertiesMutex);
    return d->properties.value(name);
}

void NBObject::setProperty(const QString &name, const QVariant &value)
{
    {
        std::lock_guard<std::mutex> lock(d->propertiesMutex);
        // Setting a property again keeps its first place in the order.
        if (!d->properties.contains(name))
            d->propertyOrder << name;
        d->properties.insert(name, value);
    }
    // Raised after unlocking, because a direct handler may read or set properties and the mutex
    // isn't recursive. It is raised for an unchanged value too.
    raiseEvent(QStringLiteral("propertyChanged"), name, value);
}

bool NBObject::hasProperty(const QString &name) const
{
    std::lock_guard<std::mutex> lock(d->propertiesMutex);
    return d->properties.contains(name);
}

QStringList NBObject::propertyNames() const
{
    std::lock_guard<std::mutex> lock(d->propertiesMutex);
    return d->propertyOrder;
}

// ---- Declarations ---------------------------------------------------------------

void NBObject::registerEventTypes(const QString &event, std::vector<std::type_index> types,
                                  const QStringList &argNames)
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    // Replaces an earlier declaration of the same name; connections already made are not checked
    // against the new types.
    d->events.insert(event, EventDecl{std::move(types), argNames});
}

void NBObject::registerHandlerErased(const QString &handler, NBObjectDetail::Handler h)
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    d->handlers.insert(handler, std::make_shared<NBObjectDetail::Handler>(std::move(h)));
}

QStringList NBObject::eventNames() const
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    QStringList names = d->events.keys();
    // The hash returns its keys in no fixed order; sorting makes the list repeatable.
    names.sort();
    return names;
}

QStringList NBObject::handlerNames() const
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    QStringList names = d->handlers.keys();
    names.sort();
    return names;
}

QStringList NBObject::eventArgumentNames(const QString &event) const
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    return d->events.value(event).argNames;
}

QStringList NBObject::handlerArgumentNames(const QString &handler) const
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    auto h = d->handlers.value(handler);
    return h ? h->argNames : QStringList();
}

// ---- Connections --------------------------------------------------------------

quint64 NBObject::connectEvent(NBObject *source, const QString &event, NBObject *target,
                               const QString &handler, NBObject *performer)
{
    if (!source || !target) {
        qWarning("[NBObject::connectEvent] %s to %s: source or target is null", qPrintable(event),
                 qPrintable(handler));
        return 0;
    }
    // Held from the lookups to the last insertion, so other threads find the connection in all of
    // its lists or in none.
    std::lock_guard<std::mutex> lock(eventsMutex());
    auto e = source->d->events.constFind(event);
    if (e == source->d->events.constEnd()) {
        qWarning("[NBObject::connectEvent] %s has no event %s", qPrintable(source->d->className),
                 qPrintable(event));
        return 0;
    }
    auto h = target->d->handlers.value(handler);
    if (!h) {
        qWarning("[NBObject::connectEvent] %s has no handler %s", qPrintable(target->d->className),
                 qPrintable(handler));
        return 0;
    }
    if (!isPrefix(h->types, e->types)) {
        qWarning("[NBObject::connectEvent] handler %s%s does not take the arguments of event %s%s",
                 qPrintable(handler), qPrintable(typeList(h->types)), qPrintable(event),
                 qPrintable(typeList(e->types)));
        return 0;
    }
    auto c = std::make_shared<Connection>();
    c->id = nextConnectionId++;
    c->source = source;
    c->event = event;
    c->target = target;
    c->handler = handler;
    c->performer = performer;
    c->call = h->call;
    NBObjectPrivate::connectionsById().insert(c->id, c);
    source->d->outgoing.push_back(c);
    target->d->incoming.push_back(c);
    if (performer) {
        performer->d->performer = true;
        // When target and performer are the same object it is listed once, matching the single
        // removal in unlink().
        if (performer != target)
            performer->d->incoming.push_back(c);
    }
    return c->id;
}

// Connects a callable, which has neither target nor handler name. The connection ends by its id,
// or together with its source or performer.
quint64 NBObject::connectErased(const QString &event, NBObjectDetail::Handler h, NBObject *performer)
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    auto e = d->events.constFind(event);
    if (e == d->events.constEnd()) {
        qWarning("[NBObject::connectEvent] %s has no event %s", qPrintable(d->className), qPrintable(event));
        return 0;
    }
    if (!isPrefix(h.types, e->types)) {
        qWarning("[NBObject::connectEvent] callable%s does not take the arguments of event %s%s",
                 qPrintable(typeList(h.types)), qPrintable(event), qPrintable(typeList(e->types)));
        return 0;
    }
    auto c = std::make_shared<Connection>();
    c->id = nextConnectionId++;
    c->source = this;
    c->event = event;
    c->performer = performer;
    c->call = std::move(h.call);
    NBObjectPrivate::connectionsById().insert(c->id, c);
    d->outgoing.push_back(c);
    if (performer) {
        performer->d->performer = true;
        performer->d->incoming.push_back(c);
    }
    return c->id;
}

bool NBObject::disconnectEvent(NBObject *source, const QString &event, NBObject *target,
                               const QString &handler)
{
    if (!source)
        return false;
    std::lock_guard<std::mutex> lock(eventsMutex());
    // Collected first because unlink() erases from the outgoing list that this loop walks.
    std::vector<ConnectionPtr> matches;
    for (const auto &c : source->d->outgoing) {
        // Callables carry no target and no handler name, so a null target with an empty name
        // matches the callables of the event.
        if (c->event == event && c->target == target && c->handler == handler)
            matches.push_back(c);
    }
    for (const auto &c : matches)
        NBObjectPrivate::unlink(c);
    return !matches.empty();
}

bool NBObject::disconnectEvent(quint64 connectionId)
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    // The copy keeps the record alive while unlink() drops it from the table. An id that is
    // unknown or already disconnected gives false.
    ConnectionPtr c = NBObjectPrivate::connectionsById().value(connectionId);
    if (!c)
        return false;
    NBObjectPrivate::unlink(c);
    return true;
}

void NBObject::disconnectAll()
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    // Calls already queued to another object stay deliverable when only
    // their source goes: the events did happen. Calls to this object, and
    // callables (which may capture this object), are dropped.
    const auto outgoing = d->outgoing;
    // Walks a copy, since unlink() erases from the member list.
    for (const auto &c : outgoing)
        NBObjectPrivate::unlink(c, c->target == this || c->performer == this || !c->target);
    // Copied only after the first loop, which has already taken this object's connections to
    // itself out of incoming.
    const auto incoming = d->incoming;
    for (const auto &c : incoming)
        NBObjectPrivate::unlink(c);
    // maybeQueued may stay set, which costs callQueuedEvents() no more than one locked look at an
    // empty queue.
    d->queue.clear();
}

// ---- Raising --------------------------------------------------------------------

void NBObject::raiseEventArgs(const QString &event, const std::vector<std::type_index> &types,
                              NBEventArgs values)
{
    std::vector<ConnectionPtr> direct;
    {
        std::lock_guard<std::mutex> lock(eventsMutex());
        auto e = d->events.constFind(event);
        if (e == d->events.constEnd() || e->types != types) {
            // Tested under the lock, so threads that raise the same undeclared event at once log
            // it a single time.
            if (!d->reported.contains(event)) {
                d->reported.insert(event);
                if (e == d->events.constEnd())
                    qWarning("[NBObject::raiseEvent] %s has no event %s", qPrintable(d->className),
                             qPrintable(event));
                else
                    qWarning("[NBObject::raiseEvent] %s raised %s%s, declared as %s",
                             qPrintable(d->className), qPrintable(event), qPrintable(typeList(types)),
                             qPrintable(typeList(e->types)));
            }
            return;
        }
        for (const auto &c : d->outgoing) {
            if (c->event != event)
                continue;
            if (c->performer) {
                c->performer->d->queue.push_back(QueuedCall{c, values});
                // Set under the lock that callQueuedEvents() holds to clear it, so a filled queue
                // can't be left with the flag off.
                c->performer->d->maybeQueued.store(true);
            } else
                direct.push_back(c);
        }
    }
    // Works on the collected list, as a handler may change outgoing. A connection made by a
    // handler first counts at the next raise, while one removed by an earlier handler is skipped
    // through alive.
    for (const auto &c : direct) {
        if (c->alive)
            c->call(values);
    }
}

bool NBObject::callHandlerArgs(const QString &handler, const NBEventArgs &values)
{
    std::shared_ptr<NBObjectDetail::Handler> h;
    {
        std::lock_guard<std::mutex> lock(eventsMutex());
        h = d->handlers.value(handler);
    }
    if (!h) {
        qWarning("[NBObject::callHandler] %s has no handler %s", qPrintable(className()),
                 qPrintable(handler));
        return false;
    }
    // Types are not checked here: an argument that is missing or of another type reaches the
    // handler as a default-constructed value. The result only says that the handler exists.
    h->call(values);
    return true;
}

bool NBObject::callHandlerVariant(const QString &handler, const QVariantList &args)
{
    std::shared_ptr<NBObjectDetail::Handler> h;
    {
        std::lock_guard<std::mutex> lock(eventsMutex());
        h = d->handlers.value(handler);
    }
    if (!h) {
        qWarning("[NBObject::callHandlerVariant] %s has no handler %s", qPrintable(className()),
                 qPrintable(handler));
        return false;
    }
    // Variants are not converted: the text "5" for an int argument arrives as 0. Missing arguments
    // become default values, and surplus ones are ignored.
    h->call(h->fromVariants(args));
    return true;
}

// ---- Queued delivery -----------------------------------------------------------

int NBObject::callQueuedEvents()
{
    if (!d->maybeQueued.load())
        return 0;
    std::vector<QueuedCall> calls;
    {
        std::lock_guard<std::mutex> lock(eventsMutex());
        // Taking the whole queue at once keeps the lock short and bounds the round: a handler that
        // raises its own event again fills the new queue and can't prolong this loop.
        calls.swap(d->queue);
        d->maybeQueued.store(false);
    }
    int count = 0;
    for (const auto &q : calls) {
        // Tested right before each call, so a handler can cancel later calls of the same batch by
        // disconnecting them. Skipped calls don't count.
        if (!q.connection->alive)
            continue;
        q.connection->call(q.args);
        ++count;
    }
    return count;
}

bool NBObject::usesEventQueue() const
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    return d->performer;
}

int NBObject::queuedEventCount() const
{
    std::lock_guard<std::mutex> lock(eventsMutex());
    // Includes calls of dead connections, which stay until the queue is next run or cleared, so
    // this can exceed what callQueuedEvents() then returns.
    return int(d->queue.size());
}
