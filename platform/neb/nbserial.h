#pragma once
// Serial port on POSIX termios, raw mode.
//
// Properties: "path" (device file, or an id from availableDevicesInfo()),
// "inSpeed"/"outSpeed" (baud, 9600), "dataBitsCount" (5..8, 8),
// "parameters" (bits Parity 1, OddParity 2, TwoStopBits 4; 0). Changes take
// effect on the open port with applySettings().
//
// Full path: "ser://<path>:<speed>:<dataBits>:<N|E|O>:<1|2>", e.g.
// "ser:///dev/ttyUSB0:9600:8:N:1". The last four fields are the settings and
// everything before them is the path, so paths with ':' (by-path names) work.

#include "nbiodevice.h"
#include <neb/neb_export.h>

#include <QVector>

#include <mutex>

class NEB_EXPORT NBSerialInfo
{
public:
    NBSerialInfo() = default;
    NBSerialInfo(const QString &path, const QString &id, const QString &description)
        : m_path(path)
        , m_id(id)
        , m_description(description)
    {}

    // Device file, e.g. "/dev/ttyUSB0".
    QString path() const { return m_path; }
    // Stable name of the port: its /dev/serial/by-id link name when there
    // is one (USB adapters keep it across re-plugging), else the file name.
    QString id() const { return m_id; }
    QString description() const { return m_description; }

private:
    QString m_path;
    QString m_id;
    QString m_description;
};

class NEB_EXPORT NBSerial : public NBIODevice
{
public:
    enum Parameter { Parity = 1, OddParity = 2, TwoStopBits = 4 };

    NBSerial();
    explicit NBSerial(const QString &path);
    ~NBSerial() override;

    QString fullPathPrefix() const override { return QStringLiteral("ser"); }
    int deviceInfoFlags() const override { return InfoSerial; }
    NBIODevice *copy() const override { return new NBSerial; }

    QString constructFullPathDevice() const override;
    void configureFromFullPathDevice(const QString &fields) override;

    void setParameter(Parameter parameter, bool on = true);
    bool isParameterSet(Parameter parameter) const;
    // Applies the properties to the open port; true when closed (they are
    // applied on opening) or when the port took them.
    bool applySettings();

    bool openDevice() override;
    bool closeDevice() override;
    long writeDevice(const void *data, long size) override;
    long readDevice(void *data, long size, int timeoutMs) override;

    // Serial ports of this machine, sorted by path: the terminals of
    // /sys/class/tty with a device behind them, and the paths listed in the
    // environment variable TQL_EXTRA_SERIAL_PORTS (':'-separated) that
    // exist as character devices, such as the pseudo-terminals of a
    // simulator or links to them (listed as given, with the terminal they
    // lead to as description).
    static QVector<NBSerialInfo> availableDevicesInfo();
    static QStringList availableDevices();
    static QVector<int> availableSpeeds();
    // Switches the hang-up-on-close setting (HUPCL) of a port off or on
    // without a shell, so that closing the port leaves the modem lines up.
    static bool setHangupOnClose(const QString &path, bool on);

private:
    bool applySettingsLocked();

    std::mutex m_fdMutex;  // guards m_fd against writes during close
    int m_fd = -1;
};
