#pragma once
// Project packages for server tests and benchmarks, written with the
// project's own writers: members made from the files in data/ or built here
// (server data with a name and key, variables, a connection model, the
// form's compiled resource package), packed by TQAssembly as the designer
// packs them. The one packer of the test-support writers.

#include "testfiles.h"
#include <kel/connectionedit.h>
#include <shared/tqassembly.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqlserverdata.h>
#include <ui_tools/tqluiloader.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPair>
#include <QTemporaryDir>

namespace ProjectFixture {

using Member = QPair<QString, QByteArray>;

// Packs the files (and the resource folders and files named, relative to
// folder/res) into a package at `package`, from `folder`, against which the
// designer's packer reads a project's resources.
inline bool pack(const QString &package, const QString &folder, const QStringList &files,
                 const QStringList &resources = QStringList())
{
    const QString target = QFileInfo(package).absoluteFilePath();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder);
    TQAssembly assembly;
    const bool packed = assembly.pack(target, files, resources);
    QDir::setCurrent(previous);
    return packed;
}

// Script variables of the names, each kept a day.
inline QList<TQL::ScriptVariable> dayVariables(const QStringList &names)
{
    QList<TQL::ScriptVariable> list;
    for (const QString &name : names) {
        TQL::ScriptVariable v;
        v.name = name;
        v.storeText = QStringLiteral("1 d");
        v.parseStore();
        list.append(v);
    }
    return list;
}

inline QByteArray serverData(const QString &name, const QString &key)
{
    QTemporaryDir dir;
    TQL::ServerData data;
    data.projectProperties.addProperty(QStringLiteral("name"), name);
    data.projectProperties.addProperty(QStringLiteral("key"), key);
    const QString path = dir.filePath(QStringLiteral("p.dat"));
    return data.save(path) ? TestFiles::readFile(path) : QByteArray();
}

inline QByteArray variables(const QStringList &names)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.var"));
    return TQL::ScriptVariable::saveToFile(path, dayVariables(names)) ? TestFiles::readFile(path)
                                                                      : QByteArray();
}

inline QByteArray connectionModel(const QString &device, const QString &fullPath)
{
    QTemporaryDir dir;
    ConnectionEdit edit;
    edit.addDevice(device, fullPath);
    const QString path = dir.filePath(QStringLiteral("p.cm"));
    return edit.saveToCMFile(path) ? TestFiles::readFile(path) : QByteArray();
}

// The form of data/<name> prepared for packing (its icon from the resource
// package) and that package: {form copy, .rcc}; empty on failure.
inline QPair<QByteArray, QByteArray> preparedForm(const QString &name)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("res/img")));
    QImage dot(8, 8, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    const QString ui = dir.filePath(name);
    const QString copy = dir.filePath(QStringLiteral("copy.uip"));
    if (!dot.save(dir.filePath(QStringLiteral("res/img/dot.png")))
        || !QFile::copy(TestFiles::dataFile(name), ui) || !QFile::copy(ui, copy))
        return {};
    const QString rcc = TQLUiLoader::prepareUI(copy, ui);
    if (rcc.isEmpty())
        return {};
    return {TestFiles::readFile(copy), TestFiles::readFile(rcc)};
}

// Writes the members (file name, content) as a package at path.
inline bool writePackage(const QString &path, const QList<Member> &members)
{
    QTemporaryDir dir;
    QStringList names;
    for (const Member &m : members) {
        if (!TestFiles::writeFile(dir.filePath(m.first), m.second))
            return false;
        names.append(m.first);
    }
    return pack(path, dir.path(), names);
}

}  // namespace ProjectFixture
