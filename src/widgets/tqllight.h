#pragma once
// A lamp for panel forms: a ring gauge, open at the bottom, whose bar fills
// with the level, around a picture of a bulb, an LED or a spot that brightens
// with it. A tap in the middle switches the lamp, dragging along the ring
// dims it. In binary mode it is a plain on/off lamp with a thin ring.
//
// Scripts and the widget mirror use the properties below; levelChanged is
// replayed as setLevel. GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QColor>
#include <QImage>
#include <QWidget>

class QPropertyAnimation;

class TQL_WIDGETS_EXPORT TQLLight : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(IconType iconType READ iconType WRITE setIconType)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool binary READ binary WRITE setBinary)
    Q_PROPERTY(bool on READ isOn WRITE setOn)
    Q_PROPERTY(bool restoreLastOnLevel READ restoreLastOnLevel WRITE setRestoreLastOnLevel)
    Q_PROPERTY(bool lowLevelIsNull READ lowLevelIsNull WRITE setLowLevelIsNull)
    Q_PROPERTY(double level READ level WRITE setLevel)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(double angleShift READ angleShift WRITE setAngleShift)
    Q_PROPERTY(double barSize READ barSize WRITE setBarSize)
    Q_PROPERTY(double clickThreshold READ clickThreshold WRITE setClickThreshold)
    Q_PROPERTY(double lowLevel READ lowLevel WRITE setLowLevel)
    Q_PROPERTY(double highLevel READ highLevel WRITE setHighLevel)
    Q_PROPERTY(double onLevel READ onLevel WRITE setOnLevel)
    Q_PROPERTY(double h__anim READ shownLevel WRITE s_anim DESIGNABLE false)

public:
    // Fixed underlying type: forms and scripts may set any number.
    enum IconType : int { Bulb = 0, LED = 1, Spot = 2 };
    Q_ENUM(IconType)

    explicit TQLLight(QWidget *parent = nullptr);

    IconType iconType() const { return m_iconType; }
    bool readOnly() const { return m_readOnly; }
    bool binary() const { return m_binary; }
    bool restoreLastOnLevel() const { return m_restoreLastOnLevel; }
    bool lowLevelIsNull() const { return m_lowLevelIsNull; }
    // The stored level; in binary mode highLevel or lowLevel, whichever the
    // stored level lies nearer to.
    double level() const;
    QColor fillColor() const { return m_fillColor; }
    QColor backColor() const { return m_backColor; }
    double angleShift() const { return m_angleShift; }
    double barSize() const { return m_barSize; }
    double clickThreshold() const { return m_clickThreshold; }
    double lowLevel() const { return m_lowLevel; }
    double highLevel() const { return m_highLevel; }
    double onLevel() const { return m_onLevel; }
    // The level as drawn; it follows the stored level over 200 ms.
    double shownLevel() const { return m_shownLevel; }

    bool isOn() const;
    bool isOff() const;

    void init();
    // Runs the shown level from where it is to the stored level.
    void animate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int) const override;
    bool hasHeightForWidth() const override { return false; }

signals:
    void turnedOn();
    void turnedOff();
    void clicked();
    void levelChanged(double level);

public slots:
    void enable();
    void disable();
    void setReadOnly(bool y);
    void setIconType(TQLLight::IconType it);
    void setBinary(bool y);
    // Clamped to [lowLevel, highLevel]; in binary mode either end by the
    // click threshold. A level at or below lowLevel is stored as 0 while
    // lowLevelIsNull is set.
    void setLevel(double l);
    void setLowLevel(double lowLevel);
    void setHighLevel(double highLevel);
    void setOnLevel(double onLevel);
    void setOn(bool on);
    void setRestoreLastOnLevel(bool yes);
    void setLowLevelIsNull(bool yes);
    void setFillColor(QColor c);
    void setBackColor(QColor c);
    void setAngleShift(double a);
    void setBarSize(double a);
    void setClickThreshold(double a);
    // What a tap in the middle does: switches off a lit lamp (remembering
    // its level) and on an unlit one.
    void click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void s_anim(double v);

private:
    void dragTo(const QPointF &pos);

    IconType m_iconType = Bulb;
    QColor m_fillColor{255, 245, 60};
    QColor m_backColor{216, 216, 216};
    QImage m_picture0;
    QImage m_picture100;
    QImage m_pictureGlow;
    QImage m_pictureHighlight;
    QPropertyAnimation *m_animation = nullptr;
    double m_level = 0;
    double m_angleShift = 20;
    double m_clickThreshold = 75;
    double m_barSize = 30;
    double m_shownLevel = 0;
    double m_lowLevel = 0;
    double m_highLevel = 100;
    double m_onLevel = 100;
    double m_lastOnLevel = 0;
    bool m_readOnly = false;
    bool m_centreTap = false;
    bool m_dragging = false;
    bool m_binary = false;
    bool m_restoreLastOnLevel = true;
    bool m_lowLevelIsNull = true;
};
