#pragma once
// A row or column of exclusive, checkable touch buttons made from a list of
// texts: a finger-sized selector whose current button is an index. Signals
// carry the button index and the frame's click id; the slots ending in ID
// act only when called with the frame's set id.

#include <kel_touch_widgets/kel_touch_widgets_export.h>
#include <kel_touch_widgets/touchbutton.h>

#include <QColor>
#include <QFrame>
#include <QStringList>

class QBoxLayout;

class KEL_TOUCH_WIDGETS_EXPORT TouchButtFrame : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QColor colorYes READ colorYes WRITE setColorYes)
    Q_PROPERTY(QColor colorNo READ colorNo WRITE setColorNo)
    Q_PROPERTY(QColor colorGray READ colorGray WRITE setColorGray)
    Q_PROPERTY(QColor colorDown READ colorDown WRITE setColorDown)
    Q_PROPERTY(QStringList buttons READ buttons WRITE setButtons)
    Q_PROPERTY(int currentButton READ currentButton WRITE setCurrentButton)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(int clickID READ clickID WRITE setClickID)
    Q_PROPERTY(int setID READ setID WRITE setSetID)

public:
    explicit TouchButtFrame(QWidget *parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);
    ~TouchButtFrame() override;

    QColor colorYes() const { return m_colorYes; }
    QColor colorNo() const { return m_colorNo; }
    QColor colorGray() const { return m_colorGray; }
    QColor colorDown() const { return m_colorDown; }
    void setColorYes(const QColor &col);
    void setColorNo(const QColor &col);
    void setColorGray(const QColor &col);
    void setColorDown(const QColor &col);
    Qt::Orientation orientation() const;
    void setOrientation(Qt::Orientation orientation);
    int clickID() const { return m_clickID; }
    int setID() const { return m_setID; }

    // Appends a button whose three ids are its index.
    void addButton(const QString &text);
    // The button at index; null when there is none.
    TouchButton *button(int index) const;
    int buttonCount() const;
    // Gives every button the frame's four colours; they show at each
    // button's next colour change.
    void resetColors();
    // Takes every button out of the frame. The buttons are deleted from the
    // event loop, so a handler of one of their signals may replace them.
    void deleteButtons();

    int currentButton() const;
    void setCurrentButton(int index);
    // Replaces the buttons; "\n" (backslash, n) in a text breaks the line.
    // One button stays checked: the current index when it still exists,
    // else the first.
    void setButtons(const QStringList &list);
    // The texts, line breaks written back as "\n".
    QStringList buttons() const;

signals:
    void clicked(int index);
    void toggled(int index, bool checked);
    void clickedID(int id, int index);
    void toggledID(int id, int index, bool checked);

public slots:
    void enable();
    void disable();
    void setClickID(int id) { m_clickID = id; }
    void setSetID(int id) { m_setID = id; }
    void setButtonChecked(int index);
    void setButtonUnchecked(int index);
    void setButtonState(int index, TouchButton::State state);
    void setButtonYes(int index);
    void setButtonNo(int index);
    void setButtonGray(int index);
    void setAllButtonsState(TouchButton::State state);
    void setAllButtonsYes();
    void setAllButtonsNo();
    void setAllButtonsGray();
    void hideButton(int index);
    void showButton(int index);
    void enableButton(int index);
    void disableButton(int index);

    void enableID(int set_id);
    void disableID(int set_id);
    void setButtonCheckedID(int set_id, int index);
    void setButtonUncheckedID(int set_id, int index);
    void setButtonStateID(int set_id, int index, TouchButton::State state);
    void setButtonYesID(int set_id, int index);
    void setButtonNoID(int set_id, int index);
    void setButtonGrayID(int set_id, int index);
    void setAllButtonsStateID(int set_id, TouchButton::State state);
    void setAllButtonsYesID(int set_id);
    void setAllButtonsNoID(int set_id);
    void setAllButtonsGrayID(int set_id);
    void hideButtonID(int set_id, int index);
    void showButtonID(int set_id, int index);
    void enableButtonID(int set_id, int index);
    void disableButtonID(int set_id, int index);

private slots:
    void butt_click(int index);
    void butt_toggle(int index, bool checked);

private:
    int m_clickID = -1;
    int m_setID = -1;
    QColor m_colorNo;
    QColor m_colorYes;
    QColor m_colorGray;
    QColor m_colorDown;
    QBoxLayout *m_layout;
};
