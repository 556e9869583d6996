#pragma once
// The demo's blocks (a lamp and a sensor on one serial line, whose commands
// and events are hex-language templates) packed by the demo's own maker,
// tql_make_demo, with a form and a script of the test's choosing: for tests
// that run the real server against the demo's device simulator.

#include "serverrig.h"
#include "testfiles.h"
#include "testprocess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace DemoProject {

// Writes the form (a copy of the file `form`) and the script as the project
// in `folder`, and packs them with the demo's blocks on the serial device
// into `package` (the maker works in folder/work). False, with the reason
// in *error, when a file cannot be written or the maker fails.
inline bool pack(const QProcessEnvironment &environment, const QString &package, const QString &form,
                 const QByteArray &script, const QString &serialDevice, const QString &folder, QString *error)
{
    const QString project = folder + QStringLiteral("/project");
    QDir().mkpath(project);
    QFile::remove(project + QStringLiteral("/panel.ui"));
    if (!QFile::copy(form, project + QStringLiteral("/panel.ui"))
        || !TestFiles::writeFile(project + QStringLiteral("/main.qs"), script)) {
        *error = QStringLiteral("can`t write the project in ") + project;
        return false;
    }
    TestProcess maker;
    maker.setProcessEnvironment(environment);
    maker.setProcessChannelMode(QProcess::MergedChannels);
    if (!maker.startAndWait(TestProcess::binary(QStringLiteral("tql_make_demo")),
                            {package, project, serialDevice, folder + QStringLiteral("/work")})
        || !maker.waitForFinished(60000) || maker.exitCode() != 0) {
        *error = QStringLiteral("tql_make_demo failed: ") + QString::fromLocal8Bit(maker.output());
        return false;
    }
    return true;
}

// Packs the project `name` in the rig's home (package "<name>.baf" beside
// its folder "<name>"): the package's path, or an empty one with the reason
// logged.
inline QString pack(const ServerRig &rig, const QString &name, const QString &form, const QByteArray &script,
                    const QString &serialDevice)
{
    const QString path = rig.path(name + QStringLiteral(".baf"));
    QString error;
    if (!pack(rig.environment(), path, form, script, serialDevice, rig.path(name), &error)) {
        qWarning().noquote() << "[DemoProject::pack]" << error;
        return QString();
    }
    return path;
}

}  // namespace DemoProject
