/*
 * Shows one ballast of the plan as a block with a lamp picture, texts, warning icons and a colour,
 * and holds the values behind them. Most setters change a field and then call updateItem, which
 * rebuilds the state flags and the display from the current values; code that writes the fields
 * directly has to call it afterwards. The warnings have no fields of their own: the visibility of
 * the three icons is the stored state. Values travel in two forms, as config keys through save and
 * load, and as a binary record in the block properties through parametersRecord and
 * readParameters. Both ways in limit the numbers to the plan's ranges, while setParameter and
 * setParameters store what they are given. Dropping a found ballast on the block stores its real
 * address and type and makes it active.
 */
#include "ballast_item.h"

#include <kel/alignedtextitem.h>
#include <kel/kelutils.h>
#include <neb/nbbinarystream.h>

#include <QGraphicsPixmapItem>
#include <QGraphicsSceneDragDropEvent>
#include <QMetaEnum>
#include <QMimeData>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

// Keyed by light level, with -1 for an inactive ballast; updateItem looks the lamp picture up
// here. A key without an entry gives a null pixmap, so the block then shows no lamp.
QMap<int, QPixmap> ballast_pixmaps;

namespace {

constexpr int WarningSize = 44;
// The parts are laid out around this point of the block: the lamp is
// centred on the block, the warnings run down its right edge.
const QPointF Origin(70, 10);
// Limit for positions read from a document, in both directions on each axis; load clamps to it.
constexpr double MaxCoordinate = 1e7;

const QString ParametersProperty = QStringLiteral("_parameters");
const QString NameProperty = QStringLiteral("_name");
const QString CommentProperty = QStringLiteral("_comment");

// The parameters a record may carry (the mask-only bits and Invalid hold
// no value).
bool storedParameter(int key)
{
    // A parameter that is to be kept in the record must be listed here as well: parametersRecord
    // writes whatever the map holds, but readParameters refuses the whole record when it meets a
    // key that is not in this list.
    switch (key) {
    case BallastItem::ID:
    case BallastItem::Address:
    case BallastItem::RealAddress:
    case BallastItem::Level:
    case BallastItem::FadeTime:
    case BallastItem::FadeRate:
    case BallastItem::DeviceType:
    case BallastItem::PowerOnLevel:
    case BallastItem::FailureLevel:
    case BallastItem::MinLevel:
    case BallastItem::MaxLevel:
        return true;
    default:
        return false;
    }
}

// The returned icon has no parent yet and starts hidden, which means "no warning". The constructor
// attaches it to the block.
QGraphicsPixmapItem *warningIcon(const QString &path)
{
    // Decoded and scaled once, not for each of 64 ballasts of a document.
    QPixmap picture;
    const QString key = QStringLiteral("BallastItem:") + path;
    // The cache may drop entries when it is full, so a miss is normal at any time and just loads
    // the picture again.
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(path).scaled(WarningSize, WarningSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmapCache::insert(key, picture);
    }
    auto *item = new QGraphicsPixmapItem(picture);
    item->setTransformationMode(Qt::SmoothTransformation);
    item->setVisible(false);
    return item;
}

}  // namespace

// The address argument is the planned short address, while data.address is the one on the bus and
// becomes RealAddress. The values are taken over as given, without bounded.
BallastItem::BallastItem(int id, int address, const BallastData &data)
    : m_lamp(new QGraphicsPixmapItem)
    , m_info(new AlignedTextItem(QString(), Qt::AlignBottom | Qt::AlignRight))
    , m_nameText(new AlignedTextItem(QString(), Qt::AlignTop | Qt::AlignHCenter))
    , m_warningID(warningIcon(QStringLiteral(":/icons/warning-id.png")))
    , m_warningAddress(warningIcon(QStringLiteral(":/icons/warning-a.png")))
    , m_warningRealAddress(warningIcon(QStringLiteral(":/icons/status-warn.png")))
{
    setAcceptDrops(true);
    setSize(QSizeF(Size, Size));
    m_lamp->setOpacity(0.5);
    m_lamp->setTransformationMode(Qt::SmoothTransformation);
    // Seven lines of info fit the block in a small font.
    QFont small = m_info->font();
    // With a 10 point default font the info text gets 8 points and the name 11.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    m_info->setFont(small);
    QFont big = small;
    big.setPointSizeF(big.pointSizeF() + 3);
    m_nameText->setFont(big);
    for (QGraphicsItem *part : std::initializer_list<QGraphicsItem *>{m_lamp, m_info, m_nameText, m_warningID,
                                                                      m_warningAddress, m_warningRealAddress})
        addDecor(part);
    // Origin's offset cancels out here: the icons sit at x = Size - 44 and at y = 0, 48 and 96,
    // which leaves a gap of 4 between icons 44 high.
    m_warningID->setPos(Origin + QPointF(Size - WarningSize - 70, -10));
    m_warningAddress->setPos(Origin + QPointF(Size - WarningSize - 70, 38));
    m_warningRealAddress->setPos(Origin + QPointF(Size - WarningSize - 70, 86));

    // This order decides where the values stand in the record that parametersRecord writes, so it
    // must name the parameters inserted below.
    m_order = {ID,       Address,      DeviceType,   RealAddress, Level,   FadeTime,
               FadeRate, PowerOnLevel, FailureLevel, MinLevel,    MaxLevel};
    parameters.insert(ID, id);
    parameters.insert(Address, address);
    parameters.insert(DeviceType, data.type);
    parameters.insert(RealAddress, data.address);
    parameters.insert(Level, data.level);
    parameters.insert(FadeTime, data.fadeTime);
    parameters.insert(FadeRate, data.fadeRate);
    parameters.insert(PowerOnLevel, data.powerOnLevel);
    parameters.insert(FailureLevel, data.failureLevel);
    parameters.insert(MinLevel, data.minLevel);
    parameters.insert(MaxLevel, data.maxLevel);
    groups = data.groups;
    setScenes(data.scenes);
    // The inserts above go straight into the map and refresh nothing, so the display is built
    // here, once the values are in place.
    updateItem();
}

BallastItem::~BallastItem() = default;

QVariant BallastItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    return BlockItem::itemChange(change, value);
}

// ---- Setters ------------------------------------------------------------------

void BallastItem::setParameter(BallastParameter p, int value)
{
    // A parameter keeps the place it got when it was first stored; setting it again changes the
    // value but not the order.
    if (!m_order.contains(p))
        m_order.append(p);
    parameters.insert(p, value);
    updateItem();
}

// Replaces the whole map: parameters missing from the argument are gone afterwards, and the stored
// order becomes the key order of the map.
void BallastItem::setParameters(const QMap<BallastParameter, int> &values)
{
    parameters = values;
    m_order = values.keys();
    updateItem();
}

void BallastItem::setName(const QString &text)
{
    name = text;
    updateItem();
}

void BallastItem::setComment(const QString &text)
{
    comment = text;
    updateItem();
}

void BallastItem::setGroups(quint16 mask)
{
    groups = mask;
    updateItem();
}

// Groups count from 0 here but from 1 on the display: group 3 sets bit 0x0008 and is shown as 4. A
// number outside the range changes nothing, and the check also keeps the shift within the mask.
void BallastItem::addGroup(int g)
{
    if (g >= 0 && g < GroupCount)
        groups |= quint16(1u << g);
    updateItem();
}

void BallastItem::delGroup(int g)
{
    // The inverted bit is cut back to 16 bits: for group 3 the mask is ANDed with 0xFFF7.
    if (g >= 0 && g < GroupCount)
        groups &= quint16(~(1u << g));
    updateItem();
}

void BallastItem::setActive(bool on)
{
    active = on;
    updateItem();
}

void BallastItem::setWarnings(bool shown)
{
    m_warningID->setVisible(shown);
    m_warningAddress->setVisible(shown);
    m_warningRealAddress->setVisible(shown);
    updateItem();
}

void BallastItem::setWarnings(bool id, bool address, bool realAddress)
{
    // Unchanged warnings return early, so a repeated check over many ballasts does not rebuild
    // texts and pictures for nothing.
    if (id == warningID() && address == warningAddress() && realAddress == warningRealAddress())
        return;
    m_warningID->setVisible(id);
    m_warningAddress->setVisible(address);
    m_warningRealAddress->setVisible(realAddress);
    updateItem();
}

void BallastItem::setWarningID(bool shown)
{
    m_warningID->setVisible(shown);
    updateItem();
}

void BallastItem::setWarningAddress(bool shown)
{
    m_warningAddress->setVisible(shown);
    updateItem();
}

void BallastItem::setWarningRealAddress(bool shown)
{
    m_warningRealAddress->setVisible(shown);
    updateItem();
}

bool BallastItem::warningID() const
{
    return m_warningID->isVisible();
}

bool BallastItem::warningAddress() const
{
    return m_warningAddress->isVisible();
}

bool BallastItem::warningRealAddress() const
{
    return m_warningRealAddress->isVisible();
}

// Scene names and levels do not appear on the block, so the setters for single scenes need no
// updateItem.
void BallastItem::setSceneName(int i, const QString &text)
{
    if (i >= 0 && i < scenes.size())
        scenes[i].name = text;
}

void BallastItem::setSceneLevel(int i, int level)
{
    if (i >= 0 && i < scenes.size())
        scenes[i].level = level;
}

// Takes levels only and names the scenes "scene 1", "scene 2" and so on. Levels beyond SceneCount
// are dropped, and a short list is filled up with default scenes, which keeps the index range
// other methods rely on.
void BallastItem::setScenes(const QList<int> &levels)
{
    scenes.clear();
    for (int i = 0; i < levels.size() && i < SceneCount; ++i)
        scenes.append({QStringLiteral("scene %1").arg(i + 1), levels.at(i)});
    while (scenes.size() < SceneCount)
        scenes.append(Scene());
}

void BallastItem::setScenes(const QList<Scene> &list)
{
    scenes = list;
    // Every item keeps 16 scenes, whatever a caller hands over.
    while (scenes.size() > SceneCount)
        scenes.removeLast();
    while (scenes.size() < SceneCount)
        scenes.append(Scene());
    updateItem();
}

// Changes levels and keeps the names. A short list leaves the remaining scenes as they were, and
// surplus levels are ignored.
void BallastItem::setSceneLevels(const QList<int> &levels)
{
    for (int i = 0; i < levels.size() && i < scenes.size(); ++i)
        scenes[i].level = levels.at(i);
}

// Brings a value to the nearest end of its range. Level stops at 254 while the power-on, failure,
// min and max levels may be 255, so 255 becomes 254 for the first and stays for the others. IDs
// have no upper limit, and a device type may be -1. Keys without a range pass through unchanged.
int BallastItem::bounded(BallastParameter p, int value)
{
    switch (p) {
    case ID:
        return std::max(value, 0);
    case Address:
    case RealAddress:
        return std::clamp(value, 0, 63);
    case Level:
        return std::clamp(value, 0, 254);
    case FadeTime:
    case FadeRate:
        return std::clamp(value, 0, 15);
    case DeviceType:
        return std::clamp(value, -1, 255);
    case PowerOnLevel:
    case FailureLevel:
    case MinLevel:
    case MaxLevel:
        return std::clamp(value, 0, 255);
    default:
        return value;
    }
}

// ---- Document -----------------------------------------------------------------------

void BallastItem::save(QNBConfig &config, const QString &prefix) const
{
    const QString n = QStringLiteral("n");
    const QString s = QStringLiteral("s");
    const auto number = [&](const char *key, int value) {
        config.setValue(prefix + QLatin1String(key), QString::number(value), n, false);
    };
    number("id", parameter(ID));
    number("address", parameter(Address));
    number("groups", groups);
    number("level", parameter(Level));
    number("fade_time", parameter(FadeTime));
    number("fade_rate", parameter(FadeRate));
    number("power_on_level", parameter(PowerOnLevel));
    number("failure_level", parameter(FailureLevel));
    number("min_level", parameter(MinLevel));
    number("max_level", parameter(MaxLevel));
    config.setValue(prefix + QStringLiteral("name"), name, s, false);
    config.setValue(prefix + QStringLiteral("comment"), comment, s, false);
    // Six significant digits are kept per coordinate: 1234.567 is stored as 1234.57.
    config.setValue(prefix + QStringLiteral("pos"),
                    QString::number(pos().x(), 'g', 6) + QLatin1Char(';')
                        + QString::number(pos().y(), 'g', 6),
                    QStringLiteral("v"), false);
    for (int i = 0; i < SceneCount; ++i) {
        const Scene scene = scenes.value(i);
        config.setValue(prefix + QStringLiteral("scene.%1.name").arg(i), scene.name, s, false);
        config.setValue(prefix + QStringLiteral("scene.%1.level").arg(i), QString::number(scene.level), n,
                        false);
    }
}

// Reads the keys that save writes. Device type, real address and the active mark keep the values
// the item already has.
void BallastItem::load(const QNBConfig::Entry &entry)
{
    const struct
    {
        const char *key;
        BallastParameter parameter;
    } numbers[] = {
        {"id", ID},
        {"address", Address},
        {"level", Level},
        {"fade_time", FadeTime},
        {"fade_rate", FadeRate},
        {"power_on_level", PowerOnLevel},
        {"failure_level", FailureLevel},
        {"min_level", MinLevel},
        {"max_level", MaxLevel},
    };
    for (const auto &number : numbers) {
        const int value = QString2int(entry.getValue(QLatin1String(number.key)).value());
        // An out-of-range number is corrected and reported, not refused: a level of 300 is taken
        // as 254 and loading goes on.
        const int inRange = bounded(number.parameter, value);
        if (inRange != value)
            qWarning("[BallastItem::load] Warning: \"%s\" %d of a ballast is out of range; taken as %d",
                     number.key, value, inRange);
        setParameter(number.parameter, inRange);
    }
    groups = quint16(QString2int(entry.getValue(QStringLiteral("groups")).value()) & 0xFFFF);
    name = entry.getValue(QStringLiteral("name")).value();
    comment = entry.getValue(QStringLiteral("comment")).value();
    const QPointF p = QString2QPointF(entry.getValue(QStringLiteral("pos")).value());
    // The finite test has to come first, because clamp would let a NaN through. Such a position
    // falls back to 0, 0.
    setPos(std::isfinite(p.x()) && std::isfinite(p.y())
               ? QPointF(std::clamp(p.x(), -MaxCoordinate, MaxCoordinate),
                         std::clamp(p.y(), -MaxCoordinate, MaxCoordinate))
               : QPointF());
    for (int i = 0; i < SceneCount; ++i) {
        const QString key = QStringLiteral("scene.%1.").arg(i);
        setSceneName(
            i, entry.getValue(key + QStringLiteral("name"), QStringLiteral("scene %1").arg(i + 1)).value());
        // A missing level reads as 255, and the clamp then holds the result between 0 and NoLevel.
        const int level =
            QString2int(entry.getValue(key + QStringLiteral("level"), QStringLiteral("255")).value());
        setSceneLevel(i, std::clamp(level, 0, NoLevel));
    }
    updateItem();
}

// ---- Block properties -------------------------------------------------------------------

QByteArray BallastItem::parametersRecord() const
{
    // The values in the order the parameters were first stored; anything
    // put into the map directly comes after them.
    QList<BallastParameter> order;
    for (BallastParameter p : m_order)
        if (parameters.contains(p) && !order.contains(p))
            order.append(p);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        if (!order.contains(it.key()))
            order.append(it.key());

    NBBinaryStream<NBByteArray> out;
    out << qint32(parameters.size());
    // Pairs go out in key order, while the positions point into the value list in stored order.
    // The order built above covers every key of the map, so indexOf finds each one.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        out << qint32(order.indexOf(it.key())) << qint32(it.key());
    out << qint32(order.size());
    for (BallastParameter p : order)
        out << qint32(parameters.value(p));
    out << qint32(scenes.size());
    for (const Scene &scene : scenes) {
        out << qint32(scene.name.size());
        for (const QChar c : scene.name)
            out << quint16(c.unicode());
        out << qint32(scene.level);
    }
    out << quint16(groups);
    return out.data();
}

// Checks and decodes a record in the layout of parametersRecord. The target is written only after
// everything has been read, so a refused record leaves it untouched; a null target just checks.
// Values come out as stored, and limiting them to their ranges is left to loadFromProperties.
// Bytes after the group mask are ignored.
bool BallastItem::readParameters(const QByteArray &bytes, Record *record)
{
    NBBinaryStream<NBByteArray> in(bytes);
    // Every count and length is checked against the bytes left before it
    // is used, so a forged record neither reads past its end nor makes a
    // large allocation.
    const auto int32 = [&in](qint32 *v) {
        if (in.remaining() < 4)
            return false;
        in >> *v;
        return true;
    };
    qint32 n = 0;
    // A pair takes 8 bytes, so with 80 bytes left at most 10 pairs are accepted. This is why the
    // reads in the loop need no check of their own.
    if (!int32(&n) || n < 0 || n > in.remaining() / 8)
        return false;
    QList<QPair<qint32, qint32>> index;  // value index, key
    for (qint32 i = 0; i < n; ++i) {
        qint32 position = 0, key = 0;
        int32(&position);
        int32(&key);
        if (!storedParameter(key))
            return false;
        // A key given twice would leave open which value counts, so the record is refused. The
        // list stays short, as it can hold no more than the distinct keys storedParameter allows.
        for (const auto &e : index)
            if (e.second == key)
                return false;
        index.append({position, key});
    }
    qint32 m = 0;
    // The value count may differ from the number of pairs; what matters is that the positions fall
    // inside the list, which is tested below.
    if (!int32(&m) || m < 0 || m > in.remaining() / 4)
        return false;
    QList<qint32> values;
    for (qint32 i = 0; i < m; ++i) {
        qint32 v = 0;
        int32(&v);
        values.append(v);
    }
    Record r;
    // Sorting the keys by position recovers the order in which they were stored. If two keys share
    // a position, the later one takes the place, and parametersRecord adds the other at the end
    // when it writes.
    QMap<int, BallastParameter> byPosition;
    for (const auto &e : index) {
        if (e.first < 0 || e.first >= m)
            return false;
        const auto p = BallastParameter(e.second);
        r.parameters.insert(p, values.at(e.first));
        byPosition.insert(e.first, p);
    }
    r.order = byPosition.values();
    qint32 s = 0;
    // Even a scene with an empty name takes 8 bytes, 4 for the length and 4 for the level.
    if (!int32(&s) || s < 0 || s > in.remaining() / 8)
        return false;
    for (qint32 i = 0; i < s; ++i) {
        qint32 k = 0;
        // The limit of two bytes per character is tested before reserve, so the length cannot ask
        // for more memory than the record's own size justifies.
        if (!int32(&k) || k < 0 || k > in.remaining() / 2)
            return false;
        QString text;
        text.reserve(k);
        for (qint32 j = 0; j < k; ++j) {
            quint16 unit = 0;
            in >> unit;
            text.append(QChar(unit));
        }
        qint32 level = 0;
        // Needs its own check, since the name may have used up the bytes that the scene count was
        // tested against.
        if (!int32(&level))
            return false;
        r.scenes.append({text, level});
    }
    if (in.remaining() < 2)
        return false;
    in >> r.groups;
    if (record)
        *record = r;
    return true;
}

// Name and comment get properties of their own because the record does not carry them.
void BallastItem::saveToProperties()
{
    addProperty(ParametersProperty, parametersRecord(), QString(), 0);
    addProperty(NameProperty, name, QString(), 0);
    addProperty(CommentProperty, comment, QString(), 0);
}

// Counterpart of saveToProperties. Name and comment are taken over in any case; an empty or
// damaged record leaves parameters, scenes and groups as they are.
void BallastItem::loadFromProperties()
{
    name = propertyValueByName(NameProperty).toString();
    comment = propertyValueByName(CommentProperty).toString();
    const QByteArray bytes = propertyValueByName(ParametersProperty).toByteArray();
    if (!bytes.isEmpty()) {
        Record r;
        if (readParameters(bytes, &r)) {
            // The map is emptied first, so a parameter the record lacks does not survive with its
            // old value.
            parameters.clear();
            for (auto it = r.parameters.cbegin(); it != r.parameters.cend(); ++it)
                parameters.insert(it.key(), bounded(it.key(), it.value()));
            m_order = r.order;
            // Indexing is valid because setScenes fills the list up to SceneCount. A record with
            // fewer scenes leaves the rest unchanged, and surplus ones are skipped.
            for (int i = 0; i < r.scenes.size() && i < SceneCount; ++i)
                scenes[i] = {r.scenes.at(i).name, std::clamp(r.scenes.at(i).level, 0, NoLevel)};
            groups = r.groups;
        } else {
            qWarning("[BallastItem::loadFromProperties] Warning: damaged \"_parameters\" record of %d bytes; "
                     "the ballast keeps its parameters",
                     int(bytes.size()));
        }
    }
    updateItem();
}

// ---- Drag and drop ------------------------------------------------------------------------

void BallastItem::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void BallastItem::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    // Only a found ballast, "real address;device type", matches: any other
    // text dropped from anywhere leaves the ballast as it was.
    const QStringList parts =
        event->mimeData() ? event->mimeData()->text().split(QLatin1Char(';')) : QStringList();
    // "12;6" matches real address 12 with device type 6, while "12" or "12;6;1" is ignored.
    if (parts.size() != 2)
        return;
    bool okAddress = false, okType = false;
    const int address = parts.at(0).trimmed().toInt(&okAddress);
    const int type = parts.at(1).trimmed().toInt(&okType);
    // An address outside 0..63 is refused and not clamped, because a clamped one would match the
    // block to a different ballast.
    if (!okAddress || !okType || address < 0 || address > 63)
        return;
    setParameter(RealAddress, address);
    setParameter(DeviceType, bounded(DeviceType, type));
    // Comes after the address is stored: bus commands go to the real address of active ballasts,
    // so the mark must not precede it.
    setActive(true);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// ---- Display ---------------------------------------------------------------------------

QString BallastItem::groupsText(quint16 mask)
{
    QString text;
    int count = 0;
    for (int i = 0; i < GroupCount; ++i) {
        if (!(mask & (1u << i)))
            continue;
        if (count > 0) {
            // The three breaks are enough for 16 groups, which fill lines of 2, 5, 5 and 4
            // numbers.
            text += QLatin1Char(',');
            // Two numbers on the first line, five on every further one.
            if (count == 2 || count == 7 || count == 12)
                text += QStringLiteral("\n ");
        }
        text += QString::number(i + 1);
        ++count;
    }
    return text;
}

QString BallastItem::infoText() const
{
    const QMetaEnum types = QMetaEnum::fromType<BallastDeviceType>();
    // Returns null for a value that has no name in the enum, in which case the type is left blank.
    const char *type = types.valueToKey(parameter(DeviceType));
    // The texts put in contain no percent sign, so the chained arg calls cannot take part of one
    // for a later place marker.
    return tr("Type: %1\nID: %2\nAddr: %3 (%4)\nGroups: %5\nLevel: %6\nFade t/r: %7/%8")
        .arg(type ? QLatin1String(type) : QLatin1String())
        .arg(parameter(ID))
        .arg(parameter(Address))
        .arg(parameter(RealAddress))
        .arg(groupsText(groups))
        .arg(parameter(Level))
        .arg(parameter(FadeTime))
        .arg(parameter(FadeRate));
}

QString BallastItem::nameText() const
{
    return comment.isEmpty() ? name : name + QLatin1Char('\n') + comment;
}

void BallastItem::placeTexts()
{
    // The info text's lower right corner sits left of the warnings, at the
    // bottom; the name hangs from the top, centred.
    m_info->setPos(QPointF(Size - WarningSize - 4, Size - 4));
    m_nameText->setPos(Origin + QPointF(0, -12));
}

// Derives everything visible from the fields, and may be called at any time and repeatedly.
void BallastItem::updateItem()
{
    // The flags are built anew and not patched, so a warning whose icon was hidden drops out of
    // the state by itself.
    state = active ? Active : Inactive;
    if (m_warningID->isVisible())
        state |= ErrorID;
    if (m_warningAddress->isVisible())
        state |= ErrorAddress;
    if (m_warningRealAddress->isVisible())
        state |= ErrorRealAddress;

    // An inactive ballast uses key -1 whatever its planned level is, so it looks different from an
    // active one at level 0.
    m_lampKey = active ? parameter(Level) : -1;
    const QPixmap picture = ballast_pixmaps.value(m_lampKey);
    m_lamp->setPixmap(picture);
    // Origin's 70 and 10 cancel out, which puts the middle of the picture at Size / 2 on both axes
    // whatever its dimensions.
    m_lamp->setPos(Origin
                   + QPointF((Size - picture.width()) / 2.0 - 70, (Size - picture.height()) / 2.0 - 10));

    setColor(active ? QColor(192, 212, 255) : QColor(212, 212, 212));
    setSize(size());

    m_info->setText(infoText());
    m_nameText->setText(nameText());
    placeTexts();
}
