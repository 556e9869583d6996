#pragma once
// Event object of the platform: named events and named handlers, connected by
// name, with optional queued delivery to a "performer", plus named properties
// and a small class registry.
//
// NBObject is deliberately not a QObject, so a class can derive from QWidget
// (or any QObject) and NBObject at once. Inside such a class the names
// property()/setProperty() exist in both bases: qualify them
// (NBObject::setProperty) where the compiler asks.
//
// Events and handlers carry typed arguments. An argument of a type derived
// from QByteArray or QString (NBByteArray, NBString) travels as the Qt base
// type, so such types mix freely; other types must match exactly, which
// connectEvent() checks once instead of failing silently on every raise.
//
// Delivery: raising an event calls, in connection order, every handler
// connected without a performer on the raising thread, and appends one call
// per handler connected with a performer to that performer's queue. The
// performer runs its queue, in the order the events were raised, when its
// owner calls callQueuedEvents() (typically from a GUI timer), on that
// caller's thread. No lock is held while a handler runs, so handlers may
// raise events, connect and disconnect.
//
// Lifetime: destroying an object removes every connection in which it is the
// source, the target or the performer, and drops queued calls to its
// handlers. A class whose handlers use its own members should call
// disconnectAll() first thing in its destructor, since by the time NBObject's
// destructor runs those members are gone while another thread may still
// raise an event at it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <neb/neb_export.h>

#include <any>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

using NBEventArgs = std::vector<std::any>;

namespace NBObjectDetail {

// How a value of type T travels through the event system.
template <typename T>
using Stored = std::conditional_t<std::is_base_of_v<QByteArray, T>, QByteArray,
                                  std::conditional_t<std::is_base_of_v<QString, T>, QString, T>>;

template <typename T>
using Arg = std::decay_t<T>;

template <typename... Args>
std::vector<std::type_index> typesOf()
{
    return {std::type_index(typeid(Stored<Arg<Args>>))...};
}

template <typename T>
T argAt(const NBEventArgs &args, size_t i)
{
    using S = Stored<T>;
    if (i < args.size()) {
        if (const S *p = std::any_cast<S>(&args[i]))
            return T(*p);
    }
    return T();
}

template <typename S>
std::any fromVariant(const QVariant &v)
{
    if constexpr (std::is_same_v<S, QVariant>) {
        return std::any(v);
    } else if constexpr (QMetaTypeId2<S>::Defined) {
        if (v.userType() == qMetaTypeId<S>())
            return std::any(v.value<S>());
        return std::any(S());
    } else {
        return std::any(S());
    }
}

// Signature of a callable: plain functions, member functions, lambdas.
template <typename F>
struct Signature : Signature<decltype(&F::operator())>
{};
template <typename R, typename... A>
struct Signature<R (*)(A...)>
{
    using Args = std::tuple<A...>;
};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...)>
{
    using Args = std::tuple<A...>;
};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) const>
{
    using Args = std::tuple<A...>;
};
template <typename R, typename... A>
struct Signature<std::function<R(A...)>>
{
    using Args = std::tuple<A...>;
};

template <typename T>
constexpr bool isPassable = !(std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>);

struct NEB_EXPORT Handler
{
    std::vector<std::type_index> types;
    QStringList argNames;
    std::function<void(const NBEventArgs &)> call;
    std::function<NBEventArgs(const QVariantList &)> fromVariants;
};

template <typename... A, typename F, size_t... I>
void invoke(F &f, const NBEventArgs &args, std::index_sequence<I...>)
{
    f(argAt<Arg<A>>(args, I)...);
}

template <typename F, typename... A>
Handler makeHandler(F &&fn, std::tuple<A...> *, const QStringList &argNames)
{
    static_assert((isPassable<A> && ...),
                  "handler arguments are copies: take them by value or const reference "
                  "(use a pointer for a result the handler fills in)");
    Handler h;
    h.types = typesOf<A...>();
    h.argNames = argNames;
    h.call = [f = std::forward<F>(fn)](const NBEventArgs &args) mutable {
        invoke<A...>(f, args, std::index_sequence_for<A...>());
    };
    h.fromVariants = [](const QVariantList &vs) {
        NBEventArgs out;
        int i = 0;
        auto next = [&]() { return i < vs.size() ? vs.at(i++) : QVariant(); };
        (void)next;
        (out.push_back(fromVariant<Stored<Arg<A>>>(next())), ...);
        return out;
    };
    return h;
}

}  // namespace NBObjectDetail

class NBObjectPrivate;

class NEB_EXPORT NBObject
{
public:
    explicit NBObject(const QString &name = QString());
    virtual ~NBObject();
    NBObject(const NBObject &) = delete;
    NBObject &operator=(const NBObject &) = delete;

    QString name() const;
    void setName(const QString &name);

    // ---- Class identity --------------------------------------------------
    // Sets this object's class name and records the parent class globally,
    // so inherits() can walk the chain. A derived class calls it in its
    // constructor, after its base did; the last call wins. Unregistered
    // objects report "NBObject".
    void registerClass(const QString &className, const QString &parentClassName = QStringLiteral("NBObject"));
    QString className() const;
    // The platform string hash (NBString::hash) of className().
    quint32 classNameID() const;
    QString parentClassName() const;
    bool inherits(const QString &className) const;
    // Parent class recorded for a class name; empty when unknown.
    static QString registeredParentClass(const QString &className);

    // ---- Properties ----------------------------------------------------
    // Named values; setting one raises "propertyChanged" (QString name,
    // QVariant value) on the setting thread. Thread-safe.
    QVariant property(const QString &name) const;
    void setProperty(const QString &name, const QVariant &value);
    bool hasProperty(const QString &name) const;
    QStringList propertyNames() const;

    // ---- Declaring events and handlers ----------------------------------
    // Declares an event with its argument types and names:
    //     registerEvent<NBByteArray, uint>("receiveEventTQ", {"data", "id"});
    template <typename... Args>
    void registerEvent(const QString &event, const QStringList &argNames = {})
    {
        registerEventTypes(event, NBObjectDetail::typesOf<Args...>(), argNames);
    }

    // Declares a handler: any callable (lambda, function, std::function).
    template <typename F>
    void registerHandler(const QString &handler, F &&fn, const QStringList &argNames = {})
    {
        using Args = typename NBObjectDetail::Signature<std::decay_t<F>>::Args;
        registerHandlerErased(handler, NBObjectDetail::makeHandler(std::forward<F>(fn),
                                                                   static_cast<Args *>(nullptr), argNames));
    }
    // Declares a member function of obj as handler:
    //     registerHandler("packetRec", this, &ServerClient::packetRec, {"ba"});
    template <typename C, typename R, typename... A>
    void registerHandler(const QString &handler, C *obj, R (C::*method)(A...),
                         const QStringList &argNames = {})
    {
        registerHandler(
            handler, [obj, method](A... a) { (obj->*method)(std::forward<A>(a)...); }, argNames);
    }

    QStringList eventNames() const;
    QStringList handlerNames() const;
    QStringList eventArgumentNames(const QString &event) const;
    QStringList handlerArgumentNames(const QString &handler) const;

    // ---- Connecting ----------------------------------------------------
    // Connects source's event to target's handler. With a performer the call
    // is queued to it; without one the handler runs on the raising thread.
    // The handler may take fewer arguments than the event (the first ones),
    // of the same types. Refused, with a log line, when a name is unknown or
    // the types differ; returns a connection id (> 0) or 0.
    static quint64 connectEvent(NBObject *source, const QString &event, NBObject *target,
                                const QString &handler, NBObject *performer = nullptr);
    // Connects this object's event to a callable (same rules for arguments).
    template <typename F>
    quint64 connectEvent(const QString &event, F &&fn, NBObject *performer = nullptr)
    {
        using Args = typename NBObjectDetail::Signature<std::decay_t<F>>::Args;
        return connectErased(
            event, NBObjectDetail::makeHandler(std::forward<F>(fn), static_cast<Args *>(nullptr), {}),
            performer);
    }
    // Removes the connections of source's event to target's handler.
    static bool disconnectEvent(NBObject *source, const QString &event, NBObject *target,
                                const QString &handler);
    static bool disconnectEvent(quint64 connectionId);
    // Removes every connection in which this object takes part and drops
    // its queued calls.
    void disconnectAll();

    // ---- Raising and calling ---------------------------------------------
    // Raises a declared event; the argument types must be the declared ones
    // (cast literals: uint(0)). A mismatch or an undeclared name is logged
    // and nothing is delivered.
    template <typename... Args>
    void raiseEvent(const QString &event, Args &&...args)
    {
        NBEventArgs values;
        values.reserve(sizeof...(Args));
        (values.emplace_back(std::in_place_type<NBObjectDetail::Stored<NBObjectDetail::Arg<Args>>>,
                             std::forward<Args>(args)),
         ...);
        raiseEventArgs(event, NBObjectDetail::typesOf<Args...>(), std::move(values));
    }

    // Calls one of this object's handlers at once on this thread. The
    // variant form takes each argument from a variant and uses an empty
    // value where the variant holds another type. False for an unknown name.
    template <typename... Args>
    bool callHandler(const QString &handler, Args &&...args)
    {
        NBEventArgs values;
        (values.emplace_back(std::in_place_type<NBObjectDetail::Stored<NBObjectDetail::Arg<Args>>>,
                             std::forward<Args>(args)),
         ...);
        return callHandlerArgs(handler, values);
    }
    bool callHandlerVariant(const QString &handler, const QVariantList &args);

    // ---- Queued delivery -----------------------------------------------
    // Runs the calls queued for this performer so far, in order, on the
    // calling thread; calls queued meanwhile wait for the next round.
    // Returns how many ran.
    int callQueuedEvents();
    // True once some connection has named this object as its performer.
    bool usesEventQueue() const;
    int queuedEventCount() const;

private:
    void registerEventTypes(const QString &event, std::vector<std::type_index> types,
                            const QStringList &argNames);
    void registerHandlerErased(const QString &handler, NBObjectDetail::Handler h);
    quint64 connectErased(const QString &event, NBObjectDetail::Handler h, NBObject *performer);
    void raiseEventArgs(const QString &event, const std::vector<std::type_index> &types, NBEventArgs values);
    bool callHandlerArgs(const QString &handler, const NBEventArgs &values);

    friend class NBObjectPrivate;
    std::unique_ptr<NBObjectPrivate> d;
};
