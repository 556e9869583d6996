#pragma once
// The script global "Energomera": reads an Energomera electricity meter on
// a serial line (9600 baud, 7 data bits, even parity). A script names the
// port with setDevice, starts a readout with get, and receives the meter's
// thirteen values as one map through state_received, about seven seconds
// later (seven answers of one second each).
//
// The map carries "sum", "t0".."t3" (energy, total and per tariff),
// "u0".."u2" (phase voltages), "p" (power), "f" (frequency), "i0".."i2"
// (phase currents) and "ok": false when the port was closed or a read step
// got no answer (the values concerned are then 0, which is no reading).
//
// Threads: the slots and the signal run on the script thread; the cycle
// runs on the readout thread, whose finished signal reaches recv through a
// queued connection. setDevice is refused while a cycle runs, and destroy
// and the destructor end a running cycle and wait for it, so the port never
// changes or goes under the readout thread. Ownership: the plug-in owns the
// port and the thread; the loader owns the plug-in.

#include <shared/tqpluginbase.h>

#include <QVariantMap>

#include <memory>

class NBSerial;
class SerialThread;

class EnergomeraPlugin : public TQPluginBaseScript
{
    Q_OBJECT

public:
    // readTimeoutMs: how long each answer is collected.
    explicit EnergomeraPlugin(int readTimeoutMs = 1000);
    ~EnergomeraPlugin() override;

    QString name() const override;
    QString description() const override;
    QString version() const override;
    // Ends a running cycle; its result is not delivered.
    void destroy() override;

    // The port, for its settings.
    const NBSerial *port() const { return m_port.get(); }
    // A cycle runs or its result is on its way.
    bool isReading() const;

public slots:
    // Opens the port at the path (closing it first when it was open);
    // whether it is open. False, with nothing changed, during a cycle.
    bool setDevice(QString dev);
    // Starts one readout cycle unless one is running.
    void get();

signals:
    void state_received(QVariantMap obj);

private slots:
    void recv();

private:
    std::unique_ptr<NBSerial> m_port;
    std::unique_ptr<SerialThread> m_thread;
    // From get() until the cycle's result is delivered (or dropped).
    bool m_busy = false;
};
