#pragma once
// A slider joined to a double spin box: both show one value, and moving
// either moves the other. The slider runs from minimum to maximum; the spin
// box accepts the same range unless it was given one of its own (a wider
// one lets a typed value leave the slider's range, which then stays at its
// end). valueChanged(double) follows every change, from the user or from
// setValue, once per change.

#include <QWidget>
#include <kel/kel_export.h>

class QDoubleSpinBox;
class QSlider;

class KEL_EXPORT SpinSlider : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(double singleStep READ singleStep WRITE setSingleStep)
    Q_PROPERTY(double pageStep READ pageStep WRITE setPageStep)
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix)
    Q_PROPERTY(double spinMinimum READ spinMinimum WRITE setSpinMinimum)
    Q_PROPERTY(double spinMaximum READ spinMaximum WRITE setSpinMaximum)

public:
    explicit SpinSlider(QWidget *parent = nullptr);

    double value() const;
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    int decimals() const;
    double singleStep() const;
    double pageStep() const { return m_pageStep; }
    QString suffix() const;
    double spinMinimum() const;
    double spinMaximum() const;

    // A minimum above the maximum moves the maximum with it, and the other
    // way round, as Qt's range widgets do.
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    void setRange(double minimum, double maximum);
    void setDecimals(int decimals);
    void setSingleStep(double step);
    void setPageStep(double step);
    void setSuffix(const QString &suffix);
    // The spin box's own range; until one is set it follows the slider's.
    void setSpinMinimum(double minimum);
    void setSpinMaximum(double maximum);
    void setSpinRange(double minimum, double maximum);

    QSlider *slider() const { return m_slider; }
    QDoubleSpinBox *spinBox() const { return m_spin; }

public slots:
    void setValue(double value);

signals:
    void valueChanged(double value);

private:
    void spinChanged(double value);
    void sliderMoved(int position);
    void updateSlider();
    void placeSlider();
    void updateSpinRange();

    QSlider *m_slider;
    QDoubleSpinBox *m_spin;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_pageStep = 10;
    double m_scale = 100;  // slider positions per unit of value
    bool m_ownSpinMinimum = false;
    bool m_ownSpinMaximum = false;
    bool m_fromSlider = false;
};
