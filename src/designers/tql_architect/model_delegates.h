#pragma once
// Item delegates of the device database windows: cells whose value is a
// code (flag bits, a value type, a bus type id, a pin side) or a name out
// of a fixed set (a packet plug-in, a pin, a command) get a drop-down list
// of the allowed values, or a check list for flag sets, and codes are shown
// by their names.
//
// Opening and leaving an editor never changes a cell by itself: Qt commits
// an editor when it loses the focus, so every delegate writes only a
// choice the user changed. A value the list does not offer (an unknown
// plug-in, a deleted bus type, Input | Output in a one-direction list, a
// command that is gone) is shown as an extra entry with a warning icon and
// made current, so the stored value is what the editor opens on.
//
// The owners create the delegates without a parent, keep them as members
// and set the public members directly. GUI thread only.

#include <QHash>
#include <QMetaEnum>
#include <QPair>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVector>

class QComboBox;
class QTreeWidget;

// What the delegates share: the fixed size of their cells and the rule
// that only a changed choice of a combo box is written.
class ChoiceDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ChoiceDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Appends an entry of a value the list does not offer (a warning icon,
    // the text, the value as user data) and makes it current.
    static void addUnknown(QComboBox *combo, const QString &text, const QVariant &data = QVariant());
    // Remembers the entry the editor opened on, after it was filled.
    static void markOpened(QComboBox *combo);
    // Whether the user chose another entry than the one it opened on.
    static bool choiceChanged(const QComboBox *combo);
    // Makes the entry of that text current, or adds it as an unknown one.
    static void selectText(QComboBox *combo, const QString &text);
    // Makes the entry of that user data current, or adds it as an unknown
    // one shown as text.
    static void selectData(QComboBox *combo, int value, const QString &text);
};

// Flag bits of an enumeration: a check list (property flags) or a single
// choice (the direction of a command).
class FlagsDelegate : public ChoiceDelegate
{
    Q_OBJECT

public:
    explicit FlagsDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    // The names of every key (excluded ones too) whose bits are all set,
    // joined by " | ".
    QString displayText(const QVariant &value, const QLocale &locale) const override;

    // The keys offered: those of the enumeration, in declaration order,
    // less the excluded names.
    QVector<QPair<QString, int>> offeredKeys() const;

    QMetaEnum enumeration;
    QStringList excludedKeys;
    bool singleChoice = false;
    // What a key means in the user's words, by key value: the tool tip of
    // its entry in the list.
    QHash<int, QString> keyToolTips;
};

// The value type of a property.
class VariantTypeDelegate : public ChoiceDelegate
{
    Q_OBJECT

public:
    explicit VariantTypeDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

    // The offered type ids in their order: bool, int, double, text, text
    // list, colour and the toolkit's enumeration, file and directory.
    static const QVector<int> &types();
    static QString typeText(int type);
    // What a value of the type is in the user's words ("a list of texts"
    // for QStringList); empty for a type that is not offered.
    static QString typeDescription(int type);
};

// The bus type of a pin, from table bus_types of the project database.
class PinBusDelegate : public ChoiceDelegate
{
    Q_OBJECT

public:
    explicit PinBusDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    // The bus type's name; "unknown" for an id the list lacks.
    QString displayText(const QVariant &value, const QLocale &locale) const override;

    QVector<QPair<int, QString>> busTypes;  // (id, name) as the table returned them

public slots:
    // Reads the bus types anew; none while the project database is closed
    // or the query fails.
    void updateDB();
};

// The packet plug-in of a pin: an empty entry, then the loaded packet
// plug-ins.
class PinPluginDelegate : public ChoiceDelegate
{
    Q_OBJECT

public:
    explicit PinPluginDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// The pin of a command: the pins of the device type's pins tree (the
// children of its side groups), group after group.
class PacketPinDelegate : public ChoiceDelegate
{
    Q_OBJECT

public:
    explicit PacketPinDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    QTreeWidget *tree = nullptr;  // the pins tree; not owned
};

// The command that answers a command: an empty entry, then the names of
// the rows of the commands tree.
class PacketReplyByDelegate : public ChoiceDelegate
{
    Q_OBJECT

public:
    explicit PacketReplyByDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    QTreeWidget *tree = nullptr;  // the commands tree; not owned
};

// The side of a pin: Left 1, Right 2, Top 32, Bottom 64 (Qt's alignment
// flags).
class PinAlignDelegate : public ChoiceDelegate
{
    Q_OBJECT

public:
    explicit PinAlignDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};
