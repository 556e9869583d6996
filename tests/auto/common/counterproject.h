#pragma once
// A small project package for server tests and benchmarks, packed the way
// the designer packs one:
//
// - form "Counter": a label "counter" showing "0" and a label "status";
// - server data with the project name and access key given;
// - the variables given (kept a day);
// - the devices given (name and full path) in its connection model;
// - the script: server_started() counts up the label, so every start of a
//   main server adds one, on top of the widget state it restored;
// - the objects and project properties of the server data given;
// - the resources given, files and folders below <work>/res (the web
//   pages of an HTTP server, say), which the test writes there first.
//
// A package with another name, key or script is a new project as far as
// the server is concerned, which is what upload tests need.

#include "projectfixture.h"
#include "testfiles.h"
#include <kel/connectionedit.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqlserverdata.h>
#include <shared/tqlserverproject.h>

#include <QDir>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace CounterProject {

inline QByteArray form()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>Counter</class>"
           "<widget class=\"QWidget\" name=\"Counter\">"
           "<layout class=\"QVBoxLayout\" name=\"layout\">"
           "<item><widget class=\"QLabel\" name=\"counter\"><property "
           "name=\"text\"><string>0</string></property>"
           "</widget></item>"
           "<item><widget class=\"QLabel\" name=\"status\"><property "
           "name=\"text\"><string>-</string></property>"
           "</widget></item>"
           "</layout></widget><resources/><connections/></ui>\n";
}

inline QByteArray countingScript()
{
    return "function server_started() {\n"
           "    counter.text = String(Number(counter.text) + 1);\n"
           "}\n";
}

// Writes the package to `package`, its members into `work`. `data` brings
// the blocks' object tree (one top-level object per block, as the generator
// writes it) and further project properties (a cloud relay, say);
// `resources` are packed as the designer packs a project's resources. With
// send pacing for devices the package carries a project file with it (the
// server reads one only beside two scripts: the second is empty).
inline bool make(const QString &package, const QString &work, const QString &name, const QString &key,
                 const QStringList &variables = {}, const QList<QPair<QString, QString>> &devices = {},
                 const QByteArray &script = countingScript(), TQL::ServerData data = TQL::ServerData(),
                 const QStringList &resources = {}, const QVector<TQL::DeviceParameters> &pacing = {})
{
    QDir dir(work);
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    data.projectProperties.addProperty(QStringLiteral("name"), name);
    data.projectProperties.addProperty(QStringLiteral("key"), key);
    QStringList files{dir.filePath(QStringLiteral("main.qs")), dir.filePath(QStringLiteral("counter.uip")),
                      dir.filePath(QStringLiteral("counter.dat"))};
    if (!TestFiles::writeFile(files.at(0), script) || !TestFiles::writeFile(files.at(1), form())
        || !data.save(files.at(2)))
        return false;
    if (!variables.isEmpty()) {
        files << dir.filePath(QStringLiteral("counter.var"));
        if (!TQL::ScriptVariable::saveToFile(files.last(), ProjectFixture::dayVariables(variables)))
            return false;
    }
    if (!devices.isEmpty()) {
        ConnectionEdit connection;
        for (const auto &device : devices)
            connection.addDevice(device.first, device.second);
        files << dir.filePath(QStringLiteral("counter.cm"));
        if (!connection.saveToCMFile(files.last()))
            return false;
    }
    if (!pacing.isEmpty()) {
        TQL::ServerProject project;
        project.scriptFiles = QStringList{QStringLiteral("main.qs"), QStringLiteral("more.qs")};
        project.mainScript = QStringLiteral("main.qs");
        project.uiFile = QStringLiteral("counter.uip");
        project.datFile = QStringLiteral("counter.dat");
        if (!variables.isEmpty())
            project.varFile = QStringLiteral("counter.var");
        if (!devices.isEmpty())
            project.cmFile = QStringLiteral("counter.cm");
        project.deviceParameters = pacing;
        files << dir.filePath(QStringLiteral("more.qs")) << dir.filePath(QStringLiteral("counter.tqproj"));
        if (!TestFiles::writeFile(files.at(files.size() - 2), "\n") || !project.save(files.last()))
            return false;
    }
    return ProjectFixture::pack(package, work, files, resources);
}

}  // namespace CounterProject
