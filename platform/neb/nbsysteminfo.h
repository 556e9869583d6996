#pragma once
// Facts about this machine that programs put into their identification and
// into names that must stay the same across restarts.

#include <QString>
#include <QStringList>
#include <neb/neb_export.h>

class NEB_EXPORT NBSystemInfo
{
public:
    // 32 lower-case hex digits that identify this machine, stable across
    // runs and programs. It is derived from the machine id by a hash with a
    // fixed context, so the system's own machine id never leaves the host
    // (see docs/platform-runtime.md).
    static QString machineKey();
    // 32-bit number that identifies this machine, derived like machineKey().
    static quint32 machineID();
    // Operating-system text, e.g. "Debian GNU/Linux 12 (bookworm), linux 6.1.0".
    static QString osVersion();
    static QString hostName();

    // The machine id: the first of systemFiles that holds 32 hex digits,
    // else the id stored in fallbackFile, which is created (owner-only) with
    // a random id when missing or damaged. Lower-case; empty only when no id
    // can be read or stored.
    static QString loadMachineId(const QStringList &systemFiles, const QString &fallbackFile);
    // /etc/machine-id and /var/lib/dbus/machine-id.
    static QStringList systemIdFiles();
    // <per-user data location>/TQL/machine-id.
    static QString fallbackIdFile();
    // The 32-byte hash behind machineKey() and machineID() for a machine id.
    static QByteArray machineDigest(const QString &machineId);
};
