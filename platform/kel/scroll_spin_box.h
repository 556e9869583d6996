#pragma once
// A spin box whose value can be dragged: pressing the left button in the
// field and moving the mouse up raises the value by one single step per
// DragStep pixels, moving it down lowers it, within the box's range. A
// press that moves less than DragStep is an ordinary click in the field;
// typing, the arrows and the wheel work as in any spin box.

#include <QSpinBox>
#include <kel/kel_export.h>

class KEL_EXPORT ScrollSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    static constexpr int DragStep = 8;

    explicit ScrollSpinBox(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_pressed = false;
    bool m_dragging = false;
    int m_anchorY = 0;  // where the steps taken so far are counted from
};
