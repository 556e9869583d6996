#pragma once
// A finger-sized value setter: a group box whose title shows prefix, value
// and suffix over a minimum button, two bars that meet at zero (the negative
// one fills leftwards), a maximum button and decrement, zero and increment
// buttons. The value lies on a grid of steps of the precision; the bars
// hold step counts. Touching or dragging the bars sets the value, and one
// drag may slide across both.

#include <kel_touch_widgets/kel_touch_widgets_export.h>

#include <QGroupBox>

class QMouseEvent;
class Ui_TouchSlider;

class KEL_TOUCH_WIDGETS_EXPORT TouchSlider : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool showMinMax READ showMinMax WRITE setShowMinMax)
    Q_PROPERTY(bool showIncDec READ showIncDec WRITE setShowIncDec)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double precision READ precision WRITE setPrecision)
    Q_PROPERTY(QString prefix READ prefix WRITE setPrefix)
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix)
    Q_PROPERTY(int clickID READ clickID WRITE setClickID)
    Q_PROPERTY(int setID READ setID WRITE setSetID)

public:
    explicit TouchSlider(QWidget *parent = nullptr);
    ~TouchSlider() override;

    double value() const;
    double minimum() const;
    double maximum() const;
    double precision() const { return m_precision; }
    bool readOnly() const { return m_readOnly; }
    bool showMinMax() const { return m_showMinMax; }
    bool showIncDec() const { return m_showIncDec; }
    QString prefix() const { return m_prefix; }
    QString suffix() const { return m_suffix; }
    int clickID() const { return m_clickID; }
    int setID() const { return m_setID; }

signals:
    void valueChanged(double val);
    void valueChanged(int val);
    void valueChangedID(int id, double val);
    void valueChangedID(int id, int val);

public slots:
    void enable();
    void disable();
    void setClickID(int id) { m_clickID = id; }
    void setSetID(int id) { m_setID = id; }
    void setSuffix(QString text);
    void setPrefix(QString text);
    // A step that is not above zero or not finite is ignored: the bars
    // could not count it.
    void setPrecision(double precision);
    void setPrecision(int precision);
    void setMinimum(double min);
    void setMinimum(int min);
    // A negative maximum is ignored.
    void setMaximum(double max);
    void setMaximum(int max);
    void setReadOnly(bool yes);
    void setShowMinMax(bool yes);
    void setShowIncDec(bool yes);
    // Clamped into the range; always reports the value.
    void setValue(double val);
    void setValue(int val);
    void enableID(int set_id);
    void disableID(int set_id);
    void setValueID(int set_id, double val);
    void setValueID(int set_id, int val);
    void clickMin();
    void clickMax();
    void clickInc();
    void clickDec();
    void clickZero();

private slots:
    void on_barPos_valueChanged(int value);
    void on_barNeg_valueChanged(int value);
    void on_barNeg_mousePressEvent(QMouseEvent *e);
    void on_barPos_mousePressEvent(QMouseEvent *e);
    void on_barNeg_mouseMoveEvent(QMouseEvent *e);
    void on_barPos_mouseMoveEvent(QMouseEvent *e);
    void on_pbZero_clicked();
    void on_pbDec_clicked();
    void on_pbInc_clicked();
    void on_pbMax_clicked();
    void on_pbMin_clicked();

private:
    void updateCaption();
    int steps(double value) const;
    void touchNeg(int x);
    void touchPos(int x);
    void dragNeg(int x);
    void dragPos(int x);
    void showZeroAndIncDec(bool show);

    Ui_TouchSlider *ui;
    bool m_negative = true;
    bool m_readOnly = false;
    bool m_showMinMax = true;
    bool m_showIncDec = true;
    double m_precision = 1.0;
    int m_clickID = -1;
    int m_setID = -1;
    QString m_prefix;
    QString m_suffix;
};
