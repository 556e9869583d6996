#pragma once
// A slider for one number on a panel form: a caption above (or inside) a
// painted bar that the operator taps or drags, buttons that jump to the
// minimum or maximum, auto-repeating step buttons and a zero button that
// shows while the range crosses zero. Every value is a whole multiple of
// precision within [minimum, maximum].
//
// Scripts drive it through its properties and slots. valueChanged and
// valueChangedID carry clickID; slots ending in ID act only when their first
// argument equals setID. The widget mirror replays valueChanged as setValue.
// GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QFrame>
#include <QSize>
#include <QString>

class Ui_TQLSlider;

class TQL_WIDGETS_EXPORT TQLSlider : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool showMinMax READ showMinMax WRITE setShowMinMax)
    Q_PROPERTY(bool showDecInc READ showDecInc WRITE setShowDecInc)
    Q_PROPERTY(bool titleInsideBar READ titleInsideBar WRITE setTitleInsideBar)
    Q_PROPERTY(bool noFrame READ noFrame WRITE setNoFrame)
    Q_PROPERTY(BarStyle barStyle READ barStyle WRITE setBarStyle)
    Q_PROPERTY(double titleSize READ titleSize WRITE setTitleSize)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double precision READ precision WRITE setPrecision)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(int clickID READ clickID WRITE setClickID)
    Q_PROPERTY(int setID READ setID WRITE setSetID)
    Q_PROPERTY(int spacing READ spacing WRITE setSpacing)
    Q_PROPERTY(QSize minimumButtonSize READ minimumButtonSize WRITE setMinimumButtonSize)

public:
    // Fixed underlying type: forms and scripts may set any number.
    enum BarStyle : int { From0 = 0, MinToValue = 1, MaxToValue = 2 };
    Q_ENUM(BarStyle)

    explicit TQLSlider(QWidget *parent = nullptr);
    ~TQLSlider() override;

    bool readOnly() const { return m_readOnly; }
    bool showMinMax() const { return m_showMinMax; }
    bool showDecInc() const { return m_showDecInc; }
    bool titleInsideBar() const { return m_titleInsideBar; }
    bool noFrame() const { return m_noFrame; }
    BarStyle barStyle() const { return m_barStyle; }
    double titleSize() const { return m_titleSize; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double value() const { return m_value; }
    double precision() const { return m_precision; }
    QString title() const { return m_title; }
    int clickID() const { return m_clickID; }
    int setID() const { return m_setID; }
    int spacing() const;
    QSize minimumButtonSize() const;
    // Digits after the point of the caption's number, from precision.
    int decimals() const { return m_decimals; }
    // The title with "%v" replaced by the value.
    QString caption() const { return m_caption; }

    // Puts the value into the caption and emits the four value signals.
    void updateCaption();

    // The child widgets, for tests and the Designer's preview.
    QWidget *bar() const;

signals:
    void valueChanged(double val);
    void valueChanged(int val);
    void valueChangedID(int id, double val);
    void valueChangedID(int id, int val);

public slots:
    void enable();
    void disable();
    void setClickID(int id);
    void setSetID(int id);
    void setSpacing(int value);
    void setMinimumButtonSize(QSize sz);
    void setValue(double val);
    void setValue(int val);
    void setTitle(QString text);
    void setPrecision(double precision);
    void setPrecision(int precision);
    void setMinimum(double min);
    void setMinimum(int min);
    void setMaximum(double max);
    void setMaximum(int max);
    void setReadOnly(bool yes);
    void setShowMinMax(bool yes);
    void setShowDecInc(bool yes);
    void setValueID(int set_id, double val);
    void setValueID(int set_id, int val);
    void setMinimumID(int set_id, double min);
    void setMinimumID(int set_id, int min);
    void setMaximumID(int set_id, double max);
    void setMaximumID(int set_id, int max);
    void setReadOnlyID(int set_id, bool yes);
    void setShowMinMaxID(int set_id, bool yes);
    void enableID(int set_id);
    void disableID(int set_id);
    void clickZero();
    void clickMin();
    void clickMax();
    void clickInc();
    void clickDec();
    void setBarStyle(TQLSlider::BarStyle s);
    void setTitleInsideBar(bool yes);
    void setTitleSize(double size_);
    void setNoFrame(bool yes);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_qt_pbZero_clicked();
    void on_qt_pbDec_clicked();
    void on_qt_pbInc_clicked();
    void on_qt_pbMax_clicked();
    void on_qt_pbMin_clicked();

private:
    double snap(double x) const;
    void updateZeroButton();
    void drawBar();

    Ui_TQLSlider *ui;
    bool m_zeroInRange = false;
    bool m_readOnly = false;
    bool m_showMinMax = true;
    bool m_showDecInc = true;
    bool m_titleInsideBar = false;
    bool m_noFrame = false;
    double m_precision = 1.0;
    double m_lastValue = 0;
    double m_minimum = 0;
    double m_maximum = 255;
    double m_value = 0;
    double m_titleSize = 0.5;
    double m_uiScale = 1.0;
    int m_clickID = -1;
    int m_setID = -1;
    int m_decimals = 0;
    QString m_title;
    QString m_caption;
    BarStyle m_barStyle = From0;
};
