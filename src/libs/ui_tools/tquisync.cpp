/*
 * Mirrors widget state between copies of one form, in two directions. State goes out when
 * buildDiff compares property snapshots and streams the pairs that differ, and comes in when
 * applyDiff parses such bytes and sets the properties. Actions go out when a widget signal reaches
 * a typed slot, which sends it at once or parks it for the 100 ms timer, and come in when
 * replayEvent resolves index and hash to a method and invokes it. Both directions need
 * setObjectList first, since it builds the list, hashes, snapshots and name tables they look
 * things up in. While a diff is being applied, a flag keeps the resulting signals from going out
 * as operator actions.
 */
#include "tquisync.h"

#include "formlimits.h"
#include "tqluiloader.h"
#include <neb/nbdatastreamcheck.h>
#include <neb/nbstring.h>

#include <QBoxLayout>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QTimerEvent>
#include <QWidget>

namespace {

// Values are decoded only for the types that can legitimately travel; a
// forged type id (user types by name, images, nested containers with their
// own counts) is refused before anything of it is decoded.

// Types a widget event may carry: none, bool, int, double, QString, QDate,
// QTime, QDateTime.
bool isEventType(int type)
{
    // The unknown type stands for a signal without an argument. The other entries match the
    // argument types of the signal slots, so a forwarded signal with a new argument type needs an
    // entry here as well as a slot.
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

// Types of the synchronised properties (enumerations travel as int).
bool isDiffType(int type)
{
    // Used on both sides: syncedProperties leaves out properties that fail this test, and readDiff
    // refuses values that fail it. Both sides must agree, because one refused value makes the
    // receiver drop the whole diff.
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QColor:
        return true;
    default:
        return false;
    }
}

// Reads one QVariant in Qt's stream format (type id, null flag, value) when
// its type passes the filter. False for a refused type or short data.
bool readVariant(QDataStream &s, QVariant *value, bool (*allowed)(int))
{
    quint32 type = 0;
    qint8 isNull = 0;
    s >> type >> isNull;
    // Ids of user types (by name) are at or above 127 in every stream
    // version; none of them is allowed.
    if (s.status() != QDataStream::Ok || type >= 127 || !allowed(int(type)))
        return false;
    if (type == QMetaType::UnknownType) {
        // Old stream versions follow an invalid variant with an empty text.
        if (s.version() < QDataStream::Qt_5_0) {
            // Events reach this branch, as their stream version 12 is below the 13 of Qt 5.0;
            // diffs use 19 and skip it. The status is reset afterwards so that an event ending
            // right after the null flag still counts as a valid one without a value.
            QString unused;
            s >> unused;
            s.resetStatus();
        }
        *value = QVariant();
        return true;
    }
    // Walked first, then read: a date-time may name a time zone that Qt
    // would look up as a file (see NBDataStreamCheck).
    QIODevice *device = s.device();
    // The position just behind the type id and null flag, so that the check and the real read both
    // start at the value. Without a device it becomes -1 and the value is refused.
    const qint64 start = device ? device->pos() : -1;
    if (start < 0 || !NBDataStreamCheck::checkValue(s, int(type)) || !device->seek(start))
        return false;
    // Creates a default value of the given type, whose storage the load below then fills in place.
    QVariant read(int(type), nullptr);
    if (!QMetaType::load(s, int(type), read.data()) || s.status() != QDataStream::Ok)
        return false;
    *value = read;
    return true;
}

// Without a device this gives 0, so that any count other than zero fails the checks in readDiff.
qint64 remaining(QDataStream &s)
{
    return s.device() ? s.device()->bytesAvailable() : 0;
}

// The diff map from a received state diff; false when it is damaged. Counts
// are checked against the bytes left before anything is read for them.
bool readDiff(const QByteArray &bytes, QMap<uint, TQUISync::PropertyValues> *diff)
{
    QDataStream s(bytes);
    s.setVersion(TQUISync::DiffStreamVersion);
    quint32 count = 0;
    s >> count;
    // An entry takes at least 8 bytes, its hash and its pair count. With 20 bytes left, 20 / 8
    // allows a count of 2 at most, so a forged count cannot start a long loop.
    if (s.status() != QDataStream::Ok || count > remaining(s) / 8)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        quint32 hash = 0;
        quint32 pairs = 0;
        s >> hash >> pairs;
        // A pair is at least a hash, a type id and a null flag.
        if (s.status() != QDataStream::Ok || pairs > remaining(s) / 9)
            return false;
        TQUISync::PropertyValues values;
        for (quint32 j = 0; j < pairs; ++j) {
            quint32 property = 0;
            QVariant value;
            // The status needs no test here: a failed read leaves it set, and readVariant tests it
            // right after reading its own header.
            s >> property;
            if (!readVariant(s, &value, isDiffType))
                return false;
            values.append({property, value});
        }
        // Should a hash occur twice, the later record replaces the earlier one. On a failure
        // further on, the map keeps what was read so far, so callers must discard it when the
        // result is false.
        diff->insert(hash, values);
    }
    return true;
}

// Applying a value that its range clamps would keep the clamped value, so
// values are set after every other property of the record.
bool isRangedValue(const QString &property)
{
    // Compares whole names, so "onLevel" is not a ranged value and is set in the first pass. The
    // test for held widgets in applyObjectProperties is wider and matches parts of names.
    return property == QLatin1String("value") || property == QLatin1String("level");
}

}  // namespace

// Fills the constant tables. They are looked up with the exact class name from the meta-object, so
// a subclass with its own meta-object gets nothing from its base class and needs its own entry.
TQUISync::TQUISync()
{
    // The order of names in these lists becomes the order of pairs in a snapshot record, which
    // objectPropertiesDiff relies on when it compares by position.
    const QStringList labelProperties{"enabled", "styleSheet", "text"};
    const QStringList buttonProperties{"enabled", "text", "iconSize", "checkable", "checked"};
    const QStringList rangeProperties{"enabled", "value", "minimum", "maximum", "singleStep"};
    for (const char *c : {"QLabel", "IconedLabel", "QLineEdit", "CLineEdit"})
        classProperties.insert(c, labelProperties);
    for (const char *c : {"QToolButton", "QPushButton", "QRadioButton", "QCheckBox"})
        classProperties.insert(c, buttonProperties);
    classProperties.insert(
        "TQLButton",
        buttonProperties + QStringList{"state", "downColor", "upColor", "grayColor", "yesColor", "noColor"});
    for (const char *c : {"QSpinBox", "QSlider", "QScrollBar", "QDial", "SpinSlider"})
        classProperties.insert(c, rangeProperties);
    classProperties.insert("QDoubleSpinBox", rangeProperties + QStringList{"decimals"});
    classProperties.insert("TQLSlider",
                           {"enabled", "value", "minimum", "maximum", "precision", "readOnly", "showMinMax",
                            "showDecInc", "titleInsideBar", "barStyle", "titleSize"});
    classProperties.insert("QComboBox", {"enabled", "currentIndex"});
    classProperties.insert("TQLClock", {"enabled", "readOnly", "time"});
    classProperties.insert("TQLThermometer", {"enabled", "readOnly", "value", "minimum", "maximum",
                                              "gradMinimum", "gradMaximum"});
    classProperties.insert("TQLLight", {"enabled", "readOnly", "binary", "level", "fillColor", "backColor",
                                        "angleShift", "barSize", "clickThreshold", "onLevel"});
    classProperties.insert("TQLSwitch", {"enabled", "checkable", "checked", "readOnly", "invertedAppearance",
                                         "orientation", "switchStyle", "fillColor", "backColor"});
    for (const char *c : {"QTimeEdit", "QDateEdit", "QDateTimeEdit"})
        classProperties.insert(c, {"enabled", "dateTime"});
    for (const char *c : {"Graphic", "TQLGraphic"})
        classProperties.insert(c, {"enabled", "historySize", "maxVisibleTime"});
    classProperties.insert("TouchButtFrame", {"enabled", "currentButton"});

    // The signatures must be in Qt's normalised form, without spaces or argument names. They are
    // used to build the connection strings, and their hashes must equal those of the text that the
    // meta-object reports for a sender.
    for (const char *c : {"QLineEdit", "CLineEdit"})
        classSignals.insert(
            c, {"textChanged(QString)", "textEdited(QString)", "editingFinished()", "returnPressed()"});
    for (const char *c : {"QCheckBox", "QRadioButton"})
        classSignals.insert(c, {"pressed()", "released()", "toggled(bool)"});
    for (const char *c : {"QToolButton", "QPushButton", "TQLSwitch", "TQLButton"})
        classSignals.insert(c, {"pressed()", "released()", "toggled(bool)", "clicked(bool)"});
    for (const char *c : {"QSpinBox", "QSlider", "QDial"})
        classSignals.insert(c, {"valueChanged(int)"});
    for (const char *c : {"QDoubleSpinBox", "SpinSlider", "TQLSlider", "TQLThermometer"})
        classSignals.insert(c, {"valueChanged(double)"});
    classSignals.insert("TQLClock", {"timeChanged(QTime)"});
    classSignals.insert("TQLLight", {"levelChanged(double)", "clicked()"});
    for (const char *c : {"QTimeEdit", "QDateEdit", "QDateTimeEdit"})
        classSignals.insert(c, {"dateTimeChanged(QDateTime)"});
    classSignals.insert("TouchButtFrame", {"clicked(int)"});

    // Maps a change signal to the setter that reproduces it. Signals not listed, such as "pressed"
    // or "clicked", are replayed by invoking the method of the same name, which emits the signal
    // on the receiving copy.
    signalSetters = {{"textChanged", "setText"}, {"textEdited", "setText"},
                     {"toggled", "setChecked"},  {"valueChanged", "setValue"},
                     {"timeChanged", "setTime"}, {"levelChanged", "setLevel"},
                     {"dateChanged", "setDate"}, {"dateTimeChanged", "setDateTime"}};

    // Dragging such a widget can emit many changes in a row. Their change signals are parked in
    // pendingSignals, and only the latest value goes out per timer tick.
    continuousClasses = {"QSlider",    "QScrollBar", "QDial",    "QSpinBox",       "QDoubleSpinBox",
                         "SpinSlider", "TQLSlider",  "TQLLight", "TQLThermometer", "TQLClock"};
}

TQUISync::~TQUISync() = default;

uint TQUISync::stringHash(const QString &text)
{
    return NBString::hash(text);
}

uint TQUISync::objectHash(const QObject *object)
{
    // The pair of name and class should be unique within a form, since the snapshot map holds one
    // entry per hash. The exclusive or ignores order and gives 0 when name and class are the same
    // text.
    return stringHash(object->objectName())
           ^ stringHash(QString::fromLatin1(object->metaObject()->className()));
}

uint TQUISync::getObjectHash(const QObject *object)
{
    // Gives 0 for an object that setObjectList has not marked, because the missing dynamic
    // property converts to 0.
    return object->property(hashName).toUInt();
}

void TQUISync::parseSignature(QString signature, QString *name, QString *arguments)
{
    name->clear();
    arguments->clear();
    const int open = signature.indexOf(QLatin1Char('('));
    if (open < 0)
        return;
    *name = signature.left(open);
    *arguments = signature.mid(open + 1);
    // Removes the closing parenthesis. For "valueChanged(int)" the opening one is at 12, the rest
    // from 13 is "int)", and "int" remains; for "pressed()" only ")" is left and the arguments end
    // up empty.
    arguments->chop(1);
}

void TQUISync::assign(TQLUiLoader *loader, bool json)
{
    if (!loader) {
        reset();
        return;
    }
    setObjectList(loader->createdWidgets);
    // Cleared even when no JSON is wanted, so that the description of an earlier form does not
    // outlive it.
    m_formJson.clear();
    if (json)
        m_formJson = widget2JSON(loader);
}

void TQUISync::reset()
{
    // The empty list is what switches the mirror off: buildDiff, applyDiff, signalReveived and
    // replayEvent all test it first and return.
    objects.clear();
    classPropertyNames.clear();
    classSignalNames.clear();
    assignedSnapshot.clear();
    lastSnapshot.clear();
    // These counts are keyed by object pointer and are meaningless once the objects are forgotten.
    // The total must be zeroed with them, as it is their sum.
    m_textImageBytes.clear();
    m_textImageTotal = 0;
    applying = false;
}

void TQUISync::setObjectList(const QList<QObject *> &list)
{
    if (list.isEmpty()) {
        reset();
        return;
    }
    objects = list;
    // The index advances only when an object is kept, because a removal moves the next one into
    // its place. Events address objects by their position after this filtering, so both sides must
    // filter alike.
    for (int i = 0; i < objects.size();) {
        QObject *object = objects.at(i);
        const QString name = object ? object->objectName() : QString();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) {
            objects.removeAt(i);
            continue;
        }
        // The hash is stored once and read back later, so renaming an object afterwards does not
        // change its key in snapshots and diffs.
        object->setProperty(hashName, objectHash(object));
        ++i;
    }

    // Must come after the loop above, since snapshots are keyed by the hashes stored there. Both
    // snapshots start equal, so a full diff is empty until an incremental one finds a change.
    lastSnapshot = makeObjectListProperties();
    assignedSnapshot = lastSnapshot;
    connectObjectList();

    // Builds the reverse tables, from hash to name, that turn received hashes back into properties
    // and signals. Classes already present are skipped, as their entries depend only on the
    // constant tables.
    for (QObject *object : qAsConst(objects)) {
        const QString className = QString::fromLatin1(object->metaObject()->className());
        if (!classPropertyNames.contains(className)) {
            QMap<uint, QString> &names = classPropertyNames[className];
            for (const QString &property : classProperties.value(className))
                names.insert(stringHash(property), property);
        }
        if (!classSignalNames.contains(className)) {
            QMap<uint, QString> &names = classSignalNames[className];
            for (const QString &signature : classSignals.value(className))
                names.insert(stringHash(signature), signature);
        }
    }

    // The timer survives reset, so it is started only once however often a form is assigned.
    if (timerId == 0)
        timerId = startTimer(100, Qt::CoarseTimer);
}

// ---- Property diffs -------------------------------------------------------

const QVector<TQUISync::SyncedProperty> &TQUISync::syncedProperties(const QMetaObject *meta) const
{
    auto found = m_syncedProperties.find(meta);
    if (found != m_syncedProperties.end())
        return found.value();
    QVector<SyncedProperty> properties;
    for (const QString &name : classProperties.value(QString::fromLatin1(meta->className()))) {
        const int index = meta->indexOfProperty(name.toLatin1().constData());
        // A listed property that the class lacks is skipped, not treated as an error. As the
        // result is cached per meta-object, the message appears once per class and not on every
        // snapshot.
        if (index < 0) {
            qDebug().noquote() << "[TQUISync::makeObjectProperties] Warning: property" << name
                               << "doesn`t exists in class" << meta->className() << "!";
            continue;
        }
        const QMetaProperty property = meta->property(index);
        // Enumerations go as their integer value: any peer can stream that,
        // and writing it back through the property converts it again.
        const bool isEnum = property.isEnumType();
        if (!isEnum && !isDiffType(property.userType())) {
            qWarning().noquote() << "[TQUISync::makeObjectProperties] Warning: property" << name << "of class"
                                 << meta->className()
                                 << "has a type that is not mirrored:" << property.typeName();
            continue;
        }
        properties.append({index, stringHash(name), isEnum});
    }
    return m_syncedProperties.insert(meta, properties).value();
}

TQUISync::ObjectProperties TQUISync::makeObjectProperties(QObject *object) const
{
    ObjectProperties record(object, {});
    const QMetaObject *meta = object->metaObject();
    const QVector<SyncedProperty> &properties = syncedProperties(meta);
    record.second.reserve(properties.size());
    for (const SyncedProperty &synced : properties) {
        // Reads by the cached index, which saves a lookup by name for every property in each
        // snapshot.
        QVariant value = meta->property(synced.index).read(object);
        if (synced.isEnum)
            value.convert(QMetaType::Int);
        record.second.append({synced.hash, value});
    }
    return record;
}

TQUISync::ObjectListProperties TQUISync::makeObjectListProperties() const
{
    ObjectListProperties snapshot;
    for (QObject *object : objects)
        snapshot.insert(getObjectHash(object), makeObjectProperties(object));
    return snapshot;
}

TQUISync::ObjectProperties TQUISync::objectPropertiesDiff(const ObjectProperties &older,
                                                          const ObjectProperties &newer)
{
    // A null object with no pairs means the records cannot be compared. buildDiff leaves such a
    // record out because its list is empty.
    if (older.first != newer.first || older.second.size() != newer.second.size())
        return ObjectProperties(nullptr, {});
    ObjectProperties changed(newer.first, {});
    // Pairs are matched by position, not by hash. This works because both records of an object
    // come from the same cached property list.
    for (int i = 0; i < newer.second.size(); ++i) {
        if (older.second.at(i).second != newer.second.at(i).second)
            changed.second.append(newer.second.at(i));
    }
    return changed;
}

TQUISync::ObjectListProperties TQUISync::objectListPropertiesDiff(const ObjectListProperties &older,
                                                                  const ObjectListProperties &newer)
{
    ObjectListProperties result;
    // Snapshots of different size belong to different object lists, and the empty result then
    // becomes a diff that changes nothing.
    if (older.size() != newer.size())
        return result;
    // Objects without changes are inserted too, with an empty pair list; buildDiff filters them
    // out.
    for (auto it = older.cbegin(); it != older.cend(); ++it) {
        const auto found = newer.constFind(it.key());
        if (found != newer.cend())
            result.insert(it.key(), objectPropertiesDiff(it.value(), found.value()));
    }
    return result;
}

QByteArray TQUISync::buildDiff(bool full)
{
    if (objects.isEmpty())
        return QByteArray();
    ObjectListProperties changes;
    if (full) {
        // Covers changes only up to the last incremental diff. A widget changed since then is
        // missing here until the next incremental call updates lastSnapshot.
        changes = objectListPropertiesDiff(assignedSnapshot, lastSnapshot);
    } else {
        ObjectListProperties current = makeObjectListProperties();
        changes = objectListPropertiesDiff(lastSnapshot, current);
        // Each incremental diff moves the baseline, so a change is reported by one such diff only.
        // A receiver that missed it needs a full diff to catch up.
        lastSnapshot = current;
    }

    QMap<uint, PropertyValues> diff;
    for (QObject *object : qAsConst(objects)) {
        const uint hash = getObjectHash(object);
        const auto found = changes.constFind(hash);
        if (found != changes.cend() && !found.value().second.isEmpty())
            diff.insert(hash, found.value().second);
    }

    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(DiffStreamVersion);
    // The layout is what readDiff parses: a count, then per object its hash, pair count and pairs.
    // One object with one bool takes 4 + 4 + 4 + 4 + 4 + 1 + 1 = 22 bytes: count, object hash,
    // pair count, property hash, type id, null flag and value.
    s << diff;
    return bytes;
}

// The empty array that buildDiff returns when nothing is mirrored does not count as such a diff
// and gives false.
bool TQUISync::changesNothing(const QByteArray &diff)
{
    // An empty map: its count alone, zero.
    return diff.size() == 4 && diff == QByteArray(4, '\0');
}

void TQUISync::applyDiff(QByteArray diff)
{
    if (objects.isEmpty() || diff.isEmpty())
        return;
    QMap<uint, PropertyValues> received;
    // The whole diff is parsed before any widget is touched, so damage near its end cannot leave
    // the form half updated.
    if (!readDiff(diff, &received)) {
        qWarning() << "[TQUISync::applyDiff] Warning: damaged state diff of" << diff.size()
                   << "bytes ignored";
        return;
    }
    ObjectListProperties table;
    for (QObject *object : qAsConst(objects))
        table.insert(getObjectHash(object), ObjectProperties(object, {}));
    // A hash that matches no mirrored object creates an entry with a null object here, which
    // applyObjectListProperties skips.
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        table[it.key()].second = it.value();
    applyObjectListProperties(table);
}

void TQUISync::applyObjectListProperties(const ObjectListProperties &table)
{
    // Setting a property makes the widget emit its change signals, and the direct connections
    // deliver them before setProperty returns. The flag makes signalReveived drop them; without it
    // each applied diff would be sent back as operator events.
    applying = true;
    for (const ObjectProperties &record : table) {
        QObject *object = record.first;
        if (!object)
            continue;
        const QString name = object->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        applyObjectProperties(record);
    }
    applying = false;
}

void TQUISync::applyObjectProperties(const ObjectProperties &record)
{
    QObject *object = record.first;
    const QString className = QString::fromLatin1(object->metaObject()->className());
    const QMap<uint, QString> names = classPropertyNames.value(className);
    if (names.isEmpty())
        return;

    // A value the operator is dragging right now is not taken away.
    auto *widget = qobject_cast<QWidget *>(object);
    // Held means that the cursor is over the widget while a mouse button is down. Only value and
    // level properties are then skipped; others, such as "enabled", are still applied.
    const bool held = continuousClasses.contains(className) && widget && widget->underMouse()
                      && QGuiApplication::mouseButtons() != Qt::NoButton;

    QList<QPair<QString, QVariant>> values;
    for (const auto &pair : record.second) {
        // Only hashes of properties listed for this class resolve to a name, so a diff cannot set
        // other properties of the object.
        const QString name = names.value(pair.first);
        if (name.isEmpty())
            continue;
        if (held
            && (name.contains(QLatin1String("value"), Qt::CaseInsensitive)
                || name.contains(QLatin1String("level"), Qt::CaseInsensitive)))
            continue;
        if (pair.second.userType() == QMetaType::QString
            && !acceptsText(object, pair.first, pair.second.toString()))
            continue;
        if (isRangedValue(name))
            values.append({name, pair.second});
        else
            object->setProperty(name.toLatin1().constData(), pair.second);
    }
    // With a range of 0 to 100, a diff may carry the value 150 and a maximum of 200. Set in list
    // order, the value would come first and be clamped to 100; set last, it finds the new maximum
    // and stays 150.
    for (const auto &value : qAsConst(values))
        object->setProperty(value.first.toLatin1().constData(), value.second);
}

bool TQUISync::acceptsText(QObject *object, uint property, const QString &text)
{
    ImageLimits::Tally images;
    QString why;
    const QPair<QObject *, uint> key(object, property);
    const qint64 before = m_textImageBytes.value(key);
    bool ok = FormLimits::checkText(text, QDir::current(), &images, &why);
    // The text being replaced gives back its share first. With 30 MiB in all, 10 of them from the
    // old text, a new text of 15 MiB is judged by 30 - 10 + 15 = 35 MiB.
    if (ok && m_textImageTotal - before + images.bytes() > ImageLimits::MaxTotalBytes) {
        why = QStringLiteral("the images of the texts set take more than %1 MiB decoded in all")
                  .arg(ImageLimits::MaxTotalBytes / (1024 * 1024));
        ok = false;
    }
    if (!ok) {
        qWarning().noquote() << "[TQUISync::applyObjectProperties] Warning: text of" << object->objectName()
                             << "not set:" << why;
        return false;
    }
    // Reached only when the text is accepted, so a refused text leaves both counts as they were,
    // matching the old text that stays in the widget.
    m_textImageTotal += images.bytes() - before;
    if (images.bytes() > 0)
        m_textImageBytes.insert(key, images.bytes());
    else
        m_textImageBytes.remove(key);
    return true;
}

// ---- Widget events --------------------------------------------------------

void TQUISync::connectObjectList()
{
    for (QObject *object : qAsConst(objects)) {
        const QStringList signatures =
            classSignals.value(QString::fromLatin1(object->metaObject()->className()));
        for (const QString &signature : signatures) {
            QString name;
            QString arguments;
            parseSignature(signature, &name, &arguments);
            // The slot name is derived from the argument type: "valueChanged(int)" connects to
            // "signalInt(int)" and "pressed()" to "signalVoid()". The leading 1 and 2 are the
            // codes that Qt's SLOT and SIGNAL macros put before a signature. A signal with another
            // argument type needs a slot named by this pattern.
            QString type = arguments.isEmpty() ? QStringLiteral("void") : arguments;
            type[0] = type.at(0).toUpper();
            const QByteArray slot = QStringLiteral("1signal%1(%2)").arg(type, arguments).toLatin1();
            const QByteArray signal = QStringLiteral("2%1").arg(signature).toLatin1();
            // Unique: a form assigned again must not send each event twice.
            connect(object, signal.constData(), this, slot.constData(),
                    Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
        }
    }
}

// The invalid variant marks a signal without an argument, and replayEvent then looks for a method
// without parameters. The typed slots below differ only in the value they wrap.
void TQUISync::signalVoid()
{
    signalReveived(QVariant());
}

void TQUISync::signalBool(bool value)
{
    signalReveived(value);
}

void TQUISync::signalInt(int value)
{
    signalReveived(value);
}

void TQUISync::signalDouble(double value)
{
    signalReveived(value);
}

void TQUISync::signalQString(QString value)
{
    signalReveived(value);
}

void TQUISync::signalQTime(QTime value)
{
    signalReveived(value);
}

void TQUISync::signalQDate(QDate value)
{
    signalReveived(value);
}

void TQUISync::signalQDateTime(QDateTime value)
{
    signalReveived(value);
}

void TQUISync::signalReveived(const QVariant &value)
{
    if (objects.isEmpty() || applying)
        return;
    // The sender and its signal index are known only while a slot called by a signal is running,
    // so this method must be called directly from the slots above.
    QObject *object = sender();
    const int index = senderSignalIndex();
    if (!object || index < 0)
        return;
    const QString signature = QString::fromLatin1(object->metaObject()->method(index).methodSignature());
    const QString className = QString::fromLatin1(object->metaObject()->className());
    if (continuousClasses.contains(className)
        && signature.contains(QLatin1String("changed"), Qt::CaseInsensitive)) {
        // A later value of the same signal replaces the parked one: a drag through 10, 11 and 12
        // within one tick sends only 12. Signals without "changed" in their name, such as
        // "clicked()", are not delayed.
        pendingSignals[object].insert(signature, value);
        return;
    }
    sendSignal(object, signature, value);
}

void TQUISync::sendSignal(QObject *widget, const QString &signature, const QVariant &value)
{
    QByteArray event;
    QDataStream s(&event, QIODevice::WriteOnly);
    s.setVersion(EventStreamVersion);
    // An object no longer in the list, for instance one whose change was parked before a reset,
    // gets index -1, which the receiver ignores. The pointer is only compared here, not followed.
    s << qint32(objects.indexOf(widget)) << quint32(stringHash(signature)) << value;
    emit objectEvent(event);
}

void TQUISync::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        QObject::timerEvent(event);
        return;
    }
    if (pendingSignals.isEmpty())
        return;
    // Works on a copy, because sendSignal emits objectEvent and whatever that triggers may park
    // new changes while the loop runs. They then wait for the next tick.
    const auto pending = pendingSignals;
    pendingSignals.clear();
    for (auto widget = pending.cbegin(); widget != pending.cend(); ++widget) {
        for (auto signal = widget.value().cbegin(); signal != widget.value().cend(); ++signal)
            sendSignal(widget.key(), signal.key(), signal.value());
    }
}

void TQUISync::receiveObjectEvent(QByteArray event)
{
    // Without a counter, the limit on waiting events does not apply.
    replayEvent(event, nullptr);
}

bool TQUISync::replayEvent(const QByteArray &event, const std::shared_ptr<std::atomic<int>> &pending)
{
    // False is returned only for an event dropped because too many are waiting. Empty, damaged or
    // unknown events are ignored and give true.
    if (objects.isEmpty() || event.isEmpty())
        return true;
    QDataStream s(event);
    s.setVersion(EventStreamVersion);
    qint32 index = 0;
    quint32 hash = 0;
    QVariant value;
    s >> index >> hash;
    if (s.status() != QDataStream::Ok)
        return true;  // the missing fields read as 0: no object or no signal
    // An event may end after the hash; its value then stays invalid, as for a signal without an
    // argument.
    if (!s.atEnd() && !readVariant(s, &value, isEventType)) {
        qWarning() << "[TQUISync::receiveObjectEvent] Warning: event with an unreadable or refused value"
                   << "ignored";
        return true;
    }
    if (index < 0 || index >= objects.size() || hash == 0)
        return true;

    QObject *object = objects.at(index);
    // The hash is looked up among the forwarded signals of this object's class, so an event cannot
    // name any other method.
    const QString signature =
        classSignalNames.value(QString::fromLatin1(object->metaObject()->className())).value(hash);
    if (signature.isEmpty()) {
        qDebug() << "[TQUISync::receiveObjectEvent] no forwarded signal" << hash << "for object" << index;
        return true;
    }
    const QString name = signature.section(QLatin1Char('('), 0, 0);
    const QString method = signalSetters.value(name, name);
    // The parameter type comes from the received value: "toggled(bool)" with a bool becomes
    // "setChecked(bool)", while "pressed()" without a value stays "pressed()". A value of the
    // wrong type finds no method and the event is ignored.
    const QByteArray call =
        QStringLiteral("%1(%2)").arg(method, QString::fromLatin1(value.typeName())).toLatin1();
    const int methodIndex = object->metaObject()->indexOfMethod(call.constData());
    if (methodIndex < 0) {
        qDebug() << "[TQUISync::receiveObjectEvent] no method" << call << "for object" << index;
        return true;
    }
    // The old count decides: 255 waiting lets this event in as number 256, while 256 refuses it
    // and the increment is taken back. Adding and testing in one atomic step keeps concurrent
    // callers from passing the limit together.
    if (pending && pending->fetch_add(1) >= MaxPendingEvents) {
        pending->fetch_sub(1);
        return false;
    }

    // Runs on the widget's thread: at once when that is this thread,
    // queued otherwise.
    QMetaObject::invokeMethod(
        object,
        [object, methodIndex, value, pending]() {
            // Counted down before anything else, so that an event ignored below also frees its
            // place.
            if (pending)
                pending->fetch_sub(1);
            // A widget that the server disabled or made read-only takes no
            // operator action: genuine panels cannot send one, since they
            // mirror those properties.
            auto *widget = qobject_cast<QWidget *>(object);
            // Tested when the call runs, not when the event arrives, as the state may change while
            // it waits. An object without a "readOnly" property yields false and passes.
            if ((widget && !widget->isEnabled()) || object->property("readOnly").toBool()) {
                qDebug() << "[TQUISync::receiveObjectEvent] event for disabled or read-only"
                         << object->objectName() << "ignored";
                return;
            }
            const QMetaMethod method = object->metaObject()->method(methodIndex);
            // The raw pointer fits the parameter because the method was looked up with the type
            // name of this same value.
            if (value.isValid())
                method.invoke(object, Qt::DirectConnection,
                              QGenericArgument(value.typeName(), value.constData()));
            else
                method.invoke(object, Qt::DirectConnection);
        },
        Qt::AutoConnection);
    return true;
}

// ---- Form description ------------------------------------------------------

QByteArray TQUISync::widget2JSON(TQLUiLoader *loader)
{
    if (!loader)
        return QByteArray();
    // The loader's map holds top-level widgets under the null parent. Only the first of them is
    // described, together with what lies below it.
    const auto top = loader->childWidgets.constFind(nullptr);
    if (top == loader->childWidgets.cend() || top.value().isEmpty())
        return QByteArray();
    return QJsonDocument(makeJSON(top.value().first(), loader->childWidgets)).toJson(QJsonDocument::Compact);
}

QJsonObject makeJSON(QWidget *widget, const QMap<QWidget *, QList<QWidget *>> &children)
{
    QJsonObject json;
    if (!widget)
        return json;
    const QMetaObject *meta = widget->metaObject();
    json.insert(QStringLiteral("class"), QString::fromLatin1(meta->className()));
    json.insert(QStringLiteral("name"), widget->objectName());
    // A meta-object numbers inherited properties first, so starting at QWidget's count leaves out
    // everything QWidget and its bases declare, such as geometry.
    for (int i = QWidget::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isDesignable())
            continue;
        const QVariant value = widget->property(property.name());
        // Drops empty texts and also values that have no text form, such as a size. False and 0
        // are kept, since they convert to "false" and "0".
        if (value.toString().isEmpty())
            continue;
        json.insert(QString::fromLatin1(property.name()), QJsonValue::fromVariant(value));
    }
    if (widget->layout())
        json.insert(QStringLiteral("layout"), makeJSON(widget->layout()));
    // Children come from the loader's map and not from the widget itself, so helper widgets that a
    // control creates internally do not appear.
    const QList<QWidget *> own = children.value(widget);
    if (!own.isEmpty()) {
        QJsonArray array;
        for (QWidget *child : own)
            array.append(makeJSON(child, children));
        json.insert(QStringLiteral("children"), array);
    }
    return json;
}

QJsonObject makeJSON(QLayout *layout)
{
    QJsonObject json;
    if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        const auto direction = box->direction();
        // Reversed directions count as their plain form: right to left is a row, bottom to top a
        // column. A layout that is none of the three kinds gets no "type" entry.
        const bool row = direction == QBoxLayout::LeftToRight || direction == QBoxLayout::RightToLeft;
        json.insert(QStringLiteral("type"), row ? QStringLiteral("row") : QStringLiteral("column"));
    } else if (qobject_cast<QGridLayout *>(layout)) {
        json.insert(QStringLiteral("type"), QStringLiteral("grid"));
    } else if (qobject_cast<QFormLayout *>(layout)) {
        json.insert(QStringLiteral("type"), QStringLiteral("form"));
    }
    // The layout must not be null here; the widget overload tests that before calling. For grid
    // and form layouts Qt reports -1 when horizontal and vertical spacing differ.
    json.insert(QStringLiteral("spacing"), layout->spacing());
    const QMargins margins = layout->contentsMargins();
    json.insert(QStringLiteral("margins"), QJsonObject{{QStringLiteral("left"), margins.left()},
                                                       {QStringLiteral("right"), margins.right()},
                                                       {QStringLiteral("top"), margins.top()},
                                                       {QStringLiteral("bottom"), margins.bottom()}});
    return json;
}
