#pragma once
// One DALI ballast of the designer's room plan: a block of the room view
// and the record of what the plan says and what the bus told about it:
// its designer ID, the planned short address (Address), the short address
// under which it answered on the bus (RealAddress), its DALI parameters,
// 16 group memberships, 16 scenes, a name and a comment, whether it is
// matched to a ballast on the bus (active), and the three warnings of the
// consistency checks.
//
// Levels are DALI arc power levels 0..254; 255 (MASK) means no value, and
// in a scene that the ballast does not take part. Fade time and rate are
// the 4-bit codes. A parameter the item does not hold reads as 0.
//
// What it shows (lamp picture by level, colour, info and name texts,
// warning icons) is computed in updateItem() only. The lamp pictures come
// from ballast_pixmaps, which the designer window fills; an item only
// reads it, so painting never blends pictures.
//
// "_parameters" (saveToProperties/loadFromProperties) carries the data
// through the room view's clipboard; it is outside input (any program may
// put it there), so the reader checks the whole record before it takes
// anything, and keeps its data on a damaged one.
//
// GUI thread only. The ballast collection creates, keeps and deletes
// items; deleting one takes it out of the room view.

#include "dalirs485logic.h"

#include <kel/blockitem.h>
#include <kel/qnbconfig.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>

class AlignedTextItem;
class QGraphicsPixmapItem;

// Lamp pictures by level: -1 an inactive ballast, 0 off, 1..253 blends,
// 254 full.
extern QMap<int, QPixmap> ballast_pixmaps;

class BallastItem : public BlockItem
{
    Q_OBJECT

public:
    enum BallastParameter {
        Invalid = 0,
        ID = 1,
        Address = 2,
        RealAddress = 4,
        Level = 8,
        Groups = 16,  // mask bit only: kept in groups
        Scenes = 32,  // mask bit only: kept in scenes
        FadeTime = 64,
        FadeRate = 128,
        DeviceType = 256,
        PowerOnLevel = 512,
        FailureLevel = 1024,
        MinLevel = 2048,
        MaxLevel = 4096,
    };
    Q_ENUM(BallastParameter)
    Q_DECLARE_FLAGS(BallastParameters, BallastParameter)

    enum BallastState {
        Inactive = 1,
        Active = 2,
        ErrorID = 4,
        ErrorAddress = 8,
        ErrorRealAddress = 16,
    };
    Q_ENUM(BallastState)
    Q_DECLARE_FLAGS(BallastStatus, BallastState)

    enum BallastDeviceType {
        Unknown = -1,
        FluorescentLamp = 0,
        EmergencyLight = 1,
        DischargeLamp = 2,
        LowVoltageHalogen = 3,
        SupplyVoltageController = 4,
        ConversionDAC = 5,
        LEDModule = 6,
        Switching = 7,
        ColourControl = 8,
    };
    Q_ENUM(BallastDeviceType)

    struct Scene
    {
        QString name;
        int level = 255;  // 255: the ballast is not in the scene

        bool operator==(const Scene &o) const { return name == o.name && level == o.level; }
    };

    static constexpr int SceneCount = 16;
    static constexpr int GroupCount = 16;
    static constexpr int NoLevel = 255;
    static constexpr int Size = 140;

    BallastItem(int id, int address, const BallastData &data);
    ~BallastItem() override;

    // Public data: the window and the collection read it directly and
    // change it through the setters.
    QMap<BallastParameter, int> parameters;
    quint16 groups = 0;   // bit g: member of DALI group g
    QList<Scene> scenes;  // always 16
    QString name;
    QString comment;
    bool active = false;  // matched to a ballast on the bus: RealAddress is valid
    int state = Inactive;

    int parameter(BallastParameter p) const { return parameters.value(p, 0); }

    void setParameter(BallastParameter p, int value);
    void setParameters(const QMap<BallastParameter, int> &values);
    void setName(const QString &text);
    void setComment(const QString &text);
    void setGroups(quint16 mask);
    void addGroup(int g);
    void delGroup(int g);
    void setActive(bool on);
    void setWarnings(bool shown);
    // The three at once, with one update (nothing when none changes).
    void setWarnings(bool id, bool address, bool realAddress);
    void setWarningID(bool shown);
    void setWarningAddress(bool shown);
    void setWarningRealAddress(bool shown);
    bool warningID() const;
    bool warningAddress() const;
    bool warningRealAddress() const;
    // Without a display update.
    void setSceneName(int i, const QString &text);
    void setSceneLevel(int i, int level);
    // Scenes "scene 1", "scene 2", ... with these levels, cut or filled up
    // to 16 (filled with unnamed scenes at 255).
    void setScenes(const QList<int> &levels);
    void setScenes(const QList<Scene> &list);
    // Levels of the first scenes; the others keep theirs.
    void setSceneLevels(const QList<int> &levels);

    // The ballast's keys of the designer document under the prefix, and
    // back from its entry (values outside their ranges are brought into
    // them: a hand-edited document never sends them to the bus).
    void save(QNBConfig &config, const QString &prefix) const;
    void load(const QNBConfig::Entry &entry);

    // The data as block properties "_parameters", "_name", "_comment", so
    // that the room view's copy and paste carries it, and back.
    void saveToProperties();
    void loadFromProperties();
    // The "_parameters" record of this item; readParameters checks a
    // record whole and gives its content, or false for a damaged one.
    QByteArray parametersRecord() const;
    struct Record
    {
        QMap<BallastParameter, int> parameters;
        QList<BallastParameter> order;  // the values' order in the record
        QList<Scene> scenes;            // as many as the record has
        quint16 groups = 0;
    };
    static bool readParameters(const QByteArray &bytes, Record *record);

    // What the item shows, recomputed by every update.
    QString infoText() const;
    QString nameText() const;
    static QString groupsText(quint16 mask);
    // The ballast_pixmaps key of the lamp picture shown.
    int lampKey() const { return m_lampKey; }

    // A parameter's value brought into the range the plan allows: ID 0 or
    // more, short addresses 0..63, the actual level 0..254, fade codes
    // 0..15, other levels 0..255.
    static int bounded(BallastParameter p, int value);

    // Shows the display as the data says; the only place it is computed.
    void updateItem();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;

private:
    void placeTexts();

    QList<BallastParameter> m_order;  // parameters in the order first stored
    QGraphicsPixmapItem *m_lamp;
    AlignedTextItem *m_info;
    AlignedTextItem *m_nameText;
    QGraphicsPixmapItem *m_warningID;
    QGraphicsPixmapItem *m_warningAddress;
    QGraphicsPixmapItem *m_warningRealAddress;
    int m_lampKey = -1;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(BallastItem::BallastParameters)
Q_DECLARE_OPERATORS_FOR_FLAGS(BallastItem::BallastStatus)
