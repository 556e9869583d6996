#pragma once
// A two-state switch for panel forms: a painted track with a knob that slides
// between the ends, switched by a click or by dragging the knob. It is a
// checkable button: the state is checked, and toggled, clicked, pressed and
// released report it, so scripts and the widget mirror handle it like any
// checkable button (toggled is replayed as setChecked). GUI thread only.
//
// Also here: the colour operators the painting blends with.

#include <widgets/tql_widgets_export.h>

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QPropertyAnimation>

class TQL_WIDGETS_EXPORT TQLSwitch : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool invertedAppearance READ invertedAppearance WRITE setInvertedAppearance)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(SwitchStyle switchStyle READ switchStyle WRITE setSwitchStyle)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(double scale READ scale WRITE setScale)
    Q_PROPERTY(float h__anim READ knobPosition WRITE s_anim DESIGNABLE false)
    Q_PROPERTY(float h__anim_s READ colourPosition WRITE s_anim_s DESIGNABLE false)

public:
    enum SwitchStyle { OneSide = 0, Center = 1 };
    Q_ENUM(SwitchStyle)

    explicit TQLSwitch(QWidget *parent = nullptr);

    bool readOnly() const { return m_readOnly; }
    bool invertedAppearance() const { return m_invertedAppearance; }
    Qt::Orientation orientation() const { return m_orientation; }
    SwitchStyle switchStyle() const { return m_switchStyle; }
    QColor fillColor() const { return m_fillColor; }
    QColor backColor() const { return m_backColor; }
    double scale() const { return m_scale; }
    // 0 at the checked end, 1 at the unchecked end.
    float knobPosition() const { return m_anim; }
    float colourPosition() const { return m_animS; }

    // Runs knob and colours from where they are to the end of the state.
    void animate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void enable();
    void disable();
    void setReadOnly(bool y);
    void setInvertedAppearance(bool y);
    void setOrientation(Qt::Orientation o);
    void setSwitchStyle(TQLSwitch::SwitchStyle s);
    void setFillColor(QColor c);
    void setBackColor(QColor c);
    void setScale(double s);
    // Also in read-only mode: only the operator is kept from switching.
    void setOn();
    void setOff();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private slots:
    void s_anim(float v);
    void s_anim_s(float v);

private:
    QColor m_fillColor{255, 245, 60};
    QColor m_backColor{216, 216, 216};
    Qt::Orientation m_orientation = Qt::Horizontal;
    SwitchStyle m_switchStyle = OneSide;
    QPropertyAnimation m_knobAnimation;
    QPropertyAnimation m_colourAnimation;
    QPoint m_lastPos;
    float m_anim = 1.0f;
    float m_animS = 1.0f;
    double m_scale = 1.0;
    bool m_readOnly = false;
    bool m_dragging = false;
    bool m_pressed = false;
    bool m_invertedAppearance = false;
    bool m_firstHalf = false;
};

// Channel sums clamped to 0..255.
TQL_WIDGETS_EXPORT QColor operator+(const QColor &a, const QColor &b);
// Each channel times (or divided by) the factor, truncated; an invalid
// colour when a channel leaves 0..255.
TQL_WIDGETS_EXPORT QColor operator*(const QColor &c, double factor);
TQL_WIDGETS_EXPORT QColor operator/(const QColor &c, double factor);
