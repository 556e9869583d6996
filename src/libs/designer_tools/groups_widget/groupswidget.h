#pragma once
// A compact row of numbered toggle buttons that edits a set of small
// numbers as a bit mask: which input pins belong to a dry-contact group,
// which groups a relay is in. Button i (shown as i + 1) is bit i of the
// mask, in byte i / 8 at position i % 8 counted from the least significant
// bit. The mask holds (count + 7) / 8 bytes; bits beyond the count are kept
// but not shown.
//
// changed() tells the owner that the set was edited: on a click, and on
// every setGroups()/setGroupsU() from code. Checking one button from code
// (setButton) is silent.
//
// GUI thread only. The widget owns its buttons (children, rebuilt when the
// count changes) and the "Fusion" style they are drawn with.

#include <QBitArray>
#include <QByteArray>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QStyle;
class TQLButton;

class GroupsWidget : public QWidget
{
    Q_OBJECT

public:
    // More buttons than any module has pins or a relay has groups: the
    // count is cut to this.
    static constexpr int MaxGroups = 256;

    explicit GroupsWidget(QWidget *parent = nullptr);
    ~GroupsWidget() override;

    // Rebuilds the buttons; the mask keeps its bits (new bytes are 0).
    void setGroupsCount(int count);
    int groupsCount() const { return m_count; }

    // The mask, after taking in the buttons' states: as many bits as
    // buttons, its bytes the mask.
    QBitArray groups();
    // Replaces the first bytes of the mask (as many as the count needs; an
    // empty array clears it) and the buttons' states; emits changed().
    void setGroups(const QByteArray &mask);
    // The first 16 buttons as bits 0 to 15.
    quint16 groupsU() const;
    void setGroupsU(quint16 value);

    // Checks or unchecks one button; an index outside the buttons is
    // ignored. Emits nothing.
    void setButton(int index, bool on);
    bool contains(int index) const;
    // No shown button is checked (also with no buttons).
    bool isNull() const;

signals:
    void changed();

private:
    // The buttons' states into the mask, and back.
    void takeButtons();
    void syncButtons();

    int m_count = 0;
    QByteArray m_mask;
    QList<TQLButton *> m_buttons;
    QHBoxLayout *m_layout;
    QStyle *m_style;
};
