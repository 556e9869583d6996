#pragma once
// A liquid thermometer for panel forms: a bulb, a tube with a graduated scale
// from gradMinimum to gradMaximum and a column whose colour runs from cold
// through normal to hot. The column moves to a new value over 200 ms. Unless
// read-only, pressing and dragging on it sets the value.
//
// Scripts and the widget mirror use value; valueChanged is replayed as
// setValue. Also here: the colour blend the liquid is painted with.
// GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QColor>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QWidget>

class TQL_WIDGETS_EXPORT TQLThermometer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(double gradMinimum READ gradMinimum WRITE setGradMinimum)
    Q_PROPERTY(double gradMaximum READ gradMaximum WRITE setGradMaximum)
    Q_PROPERTY(double coldValue READ coldValue WRITE setColdValue)
    Q_PROPERTY(double normalValue READ normalValue WRITE setNormalValue)
    Q_PROPERTY(double hotValue READ hotValue WRITE setHotValue)
    Q_PROPERTY(float h__anim READ shownValue WRITE s_anim DESIGNABLE false)

public:
    explicit TQLThermometer(QWidget *parent = nullptr);

    static const QColor coldColor;
    static const QColor normalColor;
    static const QColor hotColor;

    bool readOnly() const { return m_readOnly; }
    double value() const { return m_value; }
    // Stored and reported only; the scale runs from gradMinimum to
    // gradMaximum.
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double gradMinimum() const { return m_gradMinimum; }
    double gradMaximum() const { return m_gradMaximum; }
    double coldValue() const { return m_coldValue; }
    double normalValue() const { return m_normalValue; }
    double hotValue() const { return m_hotValue; }
    // The value as drawn; it follows value over 200 ms.
    float shownValue() const { return float(m_shownValue); }
    QColor mercuryColor() const { return m_mercuryColor; }

    void setColdValue(double v);
    void setNormalValue(double v);
    void setHotValue(double v);

    QSize sizeHint() const override { return QSize(120, 300); }
    QSize minimumSizeHint() const override { return QSize(30, 60); }

signals:
    void valueChanged(double v);

public slots:
    void enable();
    void disable();
    void setReadOnly(bool y);
    // Clamped to [gradMinimum, gradMaximum].
    void setValue(double v);
    void setMinimum(double v);
    void setMaximum(double v);
    void setGradMinimum(double v);
    void setGradMaximum(double v);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void s_anim(double v);

private:
    struct Geometry
    {
        float R;  // bulb radius
        float m;  // half the tube's width
        float L;  // length of the scale
    };
    Geometry geometry() const;
    void calcColor();
    void setFromHeight(int y);

    QPainterPath m_outlinePath;
    QColor m_mercuryColor;
    QPropertyAnimation m_animation;
    double m_value = 0;
    double m_minimum = -30;
    double m_maximum = 30;
    double m_gradMinimum = -50;
    double m_gradMaximum = 50;
    double m_shownValue = 0;
    double m_coldValue = 0;
    double m_normalValue = 20;
    double m_hotValue = 40;
    bool m_readOnly = false;
    bool m_pressed = false;
};

// The colour whose hue, saturation and value are a's blended toward b's by
// t (a's for t < 0, b's from t = 1), opaque. The hue blends as a plain
// number, so green to red passes through yellow.
TQL_WIDGETS_EXPORT QColor mixColor(QColor a, QColor b, double t);
