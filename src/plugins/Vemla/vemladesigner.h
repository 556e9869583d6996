#pragma once
// The commissioning window of room-sensor modules ("vmp" documents). With
// it an engineer finds and changes a module's address, pings it, reads and
// writes its settings (temperature step, set temperature, temperature
// offset, display, brightness, CO2 display), sends it the time of day, and
// watches the measured temperature, humidity and CO2, optionally polled at
// an interval and drawn in a plot together with the light level.
//
// The settings are the document; the block plug-in builds the same objects
// for every block and does not read it.
//
// A request blocks the GUI thread for up to two read time-outs (what is
// pending is discarded first; then all that arrives within the time-out is
// the answer). A Get fills its controls only from the expected answer of
// the window's address. Polling sends a status request on every tick of a
// timer (at least 10 ms) without waiting; the answers arrive through
// continuous reading, cut by the packet extractor, and only those of the
// window's address are shown and plotted.

#include "ui_vemladesigner.h"

#include <module_designer/moduleexchange.h>
#include <neb/nbobject.h>
#include <neb/nbtimemeasurer.h>
#include <shared/tqblockwidgetbase.h>

#include <QMainWindow>

class VemlaDesigner : public QMainWindow, private Ui::VemlaDesigner, public TQBlockWidgetBase, public NBObject
{
    Q_OBJECT

public:
    static constexpr int MinPollMs = 10;
    // Points kept per graph of the plot: about a day of polling every
    // second, a quarter of an hour at the fastest.
    static constexpr int PlotHistory = 100000;

    explicit VemlaDesigner(QWidget *parent = nullptr);
    ~VemlaDesigner() override;

    QString fileExtension() const override;
    bool load(QByteArray data) override;
    QByteArray save() const override;
    void setAddress(int address) override;
    void deviceClosed() override;
    void deviceReaded(QByteArray data) override;
    QWidget *widget() override { return this; }

    void sendPacket(quint8 address, quint8 code, quint8 d0 = 0, quint8 d1 = 0, quint8 d2 = 0, quint8 d3 = 0);
    // One whole 13-byte module frame of the family.
    bool checkPacket(const QByteArray &bytes) const;
    void packetReaded(const QByteArray &d);
    // The status request, without waiting for the answer.
    void sendRequest();
    // Kills the timer when id is above 0 and sets id to 0.
    void stopTimer(int &id);

    bool isPolling() const { return m_pollTimer > 0; }

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void on_buttonPing_clicked();
    void on_buttonAddrGet_clicked();
    void on_buttonAddrSet_clicked();
    void on_buttonStepTempGet_clicked();
    void on_buttonStepTempSet_clicked();
    void on_buttonSetTempGet_clicked();
    void on_buttonSetTempSet_clicked();
    void on_buttonOffsetTempGet_clicked();
    void on_buttonOffsetTempSet_clicked();
    void on_buttonBrightGet_clicked();
    void on_buttonBrightSet_clicked();
    void on_buttonDispGet_clicked();
    void on_buttonDispSet_clicked();
    void on_buttonDispCO2RawGet_clicked();
    void on_buttonDispCO2RawSet_clicked();
    void on_buttonDispCO2PercGet_clicked();
    void on_buttonDispCO2PercSet_clicked();
    void on_buttonSendTime_clicked();
    void on_checkGetData_toggled(bool checked);
    void on_spinDataInterval_valueChanged(int value);
    void changed();

private:
    int address() const;
    // A Get: the answer when it is the expected one from the window's
    // address (blinks yes), else empty (blinks no for a whole frame).
    QByteArray get(quint8 code, quint8 expected, TQLButton *button);
    // A Set: blinks yes for the expected answer from the window's address.
    void set(TQLButton *button, quint8 expected, quint8 code, quint8 d0 = 0, quint8 d1 = 0, quint8 d2 = 0,
             quint8 d3 = 0);
    void setTenths(TQLButton *button, quint8 code, quint8 expected, double degrees);
    void startPolling();

    ModuleExchange m_exchange;
    NBTimeMeasurer m_clock;  // x of the plot's points, in seconds
    int m_pollTimer = 0;
};
