#pragma once
// The widget-state mirror of one loaded form. The server and every panel load
// the same form with the form loader and give the created widgets to their
// own mirror. The mirror then
// - builds state diffs of the synchronised properties that changed, which the
//   other copies apply (server to panels, and the saved widget state);
// - packs what the operator does with a widget (a press, a toggle, a new
//   value) as a widget event, which the server replays on its own copy;
// - keeps the JSON description of the form's widget and layout tree.
//
// Copies match objects by a 32-bit hash of name and class (diffs) and by
// position in the mirrored list (events), so both sides must load the same
// form with the same loader. The hashes are the platform's stable string
// hash: they travel between processes and are stored in the saved state.
//
// Everything runs on the GUI thread that owns the widgets, except the full
// buildDiff (reads only snapshots) and receiveObjectEvent (reads only the
// set-up tables and leaves the call itself to the widget's thread). The
// mirror has no lock: callers serialise their buildDiff calls.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <memory>
#include <ui_tools/tql_ui_tools_export.h>

class QDate;
class QDateTime;
class QLayout;
class QTime;
class QWidget;
class TQLUiLoader;

class TQL_UI_TOOLS_EXPORT TQUISync : public QObject
{
    Q_OBJECT

public:
    // One object and, in its class's property order, one (property-name
    // hash, value) pair per synchronised property the class really has.
    using PropertyValues = QList<QPair<uint, QVariant>>;
    using ObjectProperties = QPair<QObject *, PropertyValues>;
    // All mirrored objects, by stored object hash.
    using ObjectListProperties = QMap<uint, ObjectProperties>;

    // Dynamic property that holds each mirrored object's hash.
    static constexpr const char *hashName = "_tql_hash_";

    // Qt data stream versions of the two formats.
    static constexpr int DiffStreamVersion = 19;
    static constexpr int EventStreamVersion = 12;

    TQUISync();
    ~TQUISync() override;

    // Mirrors the widgets the loader created (null: reset()); with json the
    // form description is kept as well, see formJson().
    void assign(TQLUiLoader *loader, bool json);
    // Adopts a new object list: drops objects without a name or with a
    // "qt_" name, stores their hashes, snapshots them and connects their
    // forwarded signals.
    void setObjectList(const QList<QObject *> &list);
    // Forgets the objects and snapshots. The timer, pending coalesced
    // signals, the JSON and existing signal connections stay.
    void reset();

    const QList<QObject *> &objectList() const { return objects; }
    const QByteArray &formJson() const { return m_formJson; }

    static uint stringHash(const QString &text);
    static uint objectHash(const QObject *object);
    static uint getObjectHash(const QObject *object);
    // "valueChanged(int)" gives "valueChanged" and "int"; a text without
    // "(" gives two empty texts.
    static void parseSignature(QString signature, QString *name, QString *arguments);

    // Property diffs.
    //
    // Full: what changed between assignment and the last incremental diff
    // (reads no widget; may run on another thread). Incremental: what
    // changed since the last incremental diff; replaces the last snapshot.
    // An empty byte array when nothing is mirrored; four zero bytes when
    // nothing changed.
    QByteArray buildDiff(bool full);
    // Whether a diff of buildDiff() is the one that changes nothing.
    static bool changesNothing(const QByteArray &diff);
    ObjectProperties makeObjectProperties(QObject *object) const;
    ObjectListProperties makeObjectListProperties() const;
    static ObjectProperties objectPropertiesDiff(const ObjectProperties &older,
                                                 const ObjectProperties &newer);
    static ObjectListProperties objectListPropertiesDiff(const ObjectListProperties &older,
                                                         const ObjectListProperties &newer);
    void applyObjectListProperties(const ObjectListProperties &table);
    void applyObjectProperties(const ObjectProperties &record);

    // Widget events.
    void connectObjectList();
    void sendSignal(QObject *widget, const QString &signature, const QVariant &value);

    // Form description: compact JSON of the loader's top-level widget and
    // the widgets it created under it; empty without a form.
    static QByteArray widget2JSON(TQLUiLoader *loader);

signals:
    // One packed widget event for the other side.
    void objectEvent(QByteArray event);

private slots:
    void signalVoid();
    void signalBool(bool value);
    void signalInt(int value);
    void signalDouble(double value);
    void signalQString(QString value);
    void signalQTime(QTime value);
    void signalQDate(QDate value);
    void signalQDateTime(QDateTime value);

public slots:
    // Applies a received state diff. A damaged diff changes nothing. A
    // text past the bounds of FormLimits (its markup or its images), or
    // whose images would take the texts set by diffs past
    // ImageLimits::MaxTotalBytes in all, is not set (a log line says why).
    void applyDiff(QByteArray diff);
    // Replays a received widget event on this copy, on the widget's thread.
    // Events for widgets that are disabled or read-only here are ignored.
    void receiveObjectEvent(QByteArray event);

public:
    // Events of one sender that may wait for the widgets' thread at once.
    static constexpr int MaxPendingEvents = 256;
    // receiveObjectEvent for one sender whose events waiting for the
    // widgets' thread are counted in *pending: one that finds
    // MaxPendingEvents waiting is dropped (false), so a sender that sends
    // faster than the widgets take its events cannot flood that thread.
    bool replayEvent(const QByteArray &event, const std::shared_ptr<std::atomic<int>> &pending);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct SyncedProperty
    {
        int index;  // in the class's meta-object
        uint hash;  // of the name
        bool isEnum;
    };
    const QVector<SyncedProperty> &syncedProperties(const QMetaObject *meta) const;
    void signalReveived(const QVariant &value);
    // Whether a diff may set that text property of the object; keeps the
    // count of what its images take.
    bool acceptsText(QObject *object, uint property, const QString &text);

    // Constant tables: synchronised properties and forwarded signals per
    // exact class name, the setter a replay calls per signal name, and the
    // classes whose change signals are coalesced.
    QMap<QString, QStringList> classProperties;
    QMap<QString, QStringList> classSignals;
    QMap<QString, QString> signalSetters;
    QSet<QString> continuousClasses;

    QList<QObject *> objects;
    QMap<QString, QMap<uint, QString>> classPropertyNames;
    QMap<QString, QMap<uint, QString>> classSignalNames;
    ObjectListProperties assignedSnapshot;
    ObjectListProperties lastSnapshot;
    QHash<QObject *, QHash<QString, QVariant>> pendingSignals;
    bool applying = false;
    // What the images of each text a diff set take decoded, by object and
    // property-name hash, and all together.
    QHash<QPair<QObject *, uint>, qint64> m_textImageBytes;
    qint64 m_textImageTotal = 0;
    int timerId = 0;
    QByteArray m_formJson;
    // Per class: the synchronised properties it really has, looked up once.
    // Snapshots read every one of them every 100 ms.
    mutable QHash<const QMetaObject *, QVector<SyncedProperty>> m_syncedProperties;
};

// The JSON object of one widget: class, name, the designable properties of
// its own classes below QWidget, its layout and the children the loader
// created in it.
TQL_UI_TOOLS_EXPORT QJsonObject makeJSON(QWidget *widget, const QMap<QWidget *, QList<QWidget *>> &children);
// Kind, spacing and margins of a layout.
TQL_UI_TOOLS_EXPORT QJsonObject makeJSON(QLayout *layout);
