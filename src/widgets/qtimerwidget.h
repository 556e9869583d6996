#pragma once
// An invisible timer placed on a panel form, so that scripts get a periodic
// or one-shot signal. tick and tickID (carrying emitID) come together; slots
// ending in ID act only when their first argument equals setID. The enabled
// pair switches ticking, not the widget. On panels it hides itself; in the
// Designer (designMode) it shows its picture. GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QImage>
#include <QWidget>

class TQL_WIDGETS_EXPORT QTimerWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int emitID READ emitID WRITE setEmitID)
    Q_PROPERTY(int setID READ setID WRITE setSetID)
    Q_PROPERTY(int interval READ interval WRITE setInterval)

public:
    explicit QTimerWidget(QWidget *parent = nullptr);

    int emitID() const { return m_emitID; }
    int setID() const { return m_setID; }
    // A running timer keeps its interval until it is started again.
    int interval() const { return m_interval; }
    bool isRunning() const { return m_timerId != -1; }
    bool isSingleShot() const { return m_singleShot; }
    bool isTicking() const { return m_ticking; }

    QSize sizeHint() const override { return QSize(32, 32); }

    // Design time: set by the Designer plug-in, which also loads the picture.
    QImage picture;
    bool designMode = false;

signals:
    void tick();
    void tickID(int id);

public slots:
    void enable();
    void disable();
    // Ticking on or off; the widget's own enabled state is not touched.
    void setEnabled(bool on);
    void setDisabled(bool off);
    void setEmitID(int id);
    void setSetID(int id);
    void setInterval(int msecs);
    void start();
    void startOnce();
    void stop();
    void enableID(int set_id);
    void disableID(int set_id);
    void setEnabledID(int set_id, bool on);
    void setDisabledID(int set_id, bool off);
    void setIntervalID(int set_id, int msecs);
    void startID(int set_id);
    void startOnceID(int set_id);
    void stopID(int set_id);

protected:
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_singleShot = false;
    bool m_ticking = true;
    int m_emitID = -1;
    int m_setID = -1;
    int m_interval = 1000;
    int m_timerId = -1;
    quint64 m_runs = 0;  // counts starts
};
