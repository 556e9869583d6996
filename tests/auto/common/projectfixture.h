#pragma once
// Project packages for server tests, written with the project's own writers:
// members made from the files in data/ or built here (server data with a
// name and key, variables, a connection model, the form's compiled resource
// package), packed by TQAssembly.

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

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString dataFile(const QString &name)
{
    return qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + QStringLiteral("/data/") + name;
}

inline QByteArray serverData(const QString &name, const QString &key)
{
    QTemporaryDir dir;
    TQL::ServerData data;
    data.projectProperties.addProperty(QStringLiteral("name"), name);
    data.projectProperties.addProperty(QStringLiteral("key"), key);
    const QString path = dir.filePath(QStringLiteral("p.dat"));
    return data.save(path) ? readFile(path) : QByteArray();
}

inline QByteArray variables(const QStringList &names)
{
    QTemporaryDir dir;
    QList<TQL::ScriptVariable> list;
    for (const QString &name : names) {
        TQL::ScriptVariable v;
        v.name = name;
        v.storeText = QStringLiteral("1 d");
        v.parseStore();
        list.append(v);
    }
    const QString path = dir.filePath(QStringLiteral("p.var"));
    return TQL::ScriptVariable::saveToFile(path, list) ? readFile(path) : QByteArray();
}

inline QByteArray connectionModel(const QString &device, const QString &fullPath)
{
    QTemporaryDir dir;
    ConnectionEdit edit;
    edit.addDevice(device, fullPath);
    const QString path = dir.filePath(QStringLiteral("p.cm"));
    return edit.saveToCMFile(path) ? readFile(path) : QByteArray();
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
    if (!dot.save(dir.filePath(QStringLiteral("res/img/dot.png"))) || !QFile::copy(dataFile(name), ui)
        || !QFile::copy(ui, copy))
        return {};
    const QString rcc = TQLUiLoader::prepareUI(copy, ui);
    if (rcc.isEmpty())
        return {};
    return {readFile(copy), readFile(rcc)};
}

// Writes the members (file name, content) as a package at path.
inline bool writePackage(const QString &path, const QList<Member> &members)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    QTemporaryDir dir;
    QStringList names;
    for (const Member &m : members) {
        QFile f(dir.filePath(m.first));
        if (!f.open(QIODevice::WriteOnly) || f.write(m.second) != m.second.size())
            return false;
        names.append(m.first);
    }
    const QString here = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TQAssembly assembly;
    const bool ok = assembly.pack(target, names, QStringList());
    QDir::setCurrent(here);
    return ok;
}

}  // namespace ProjectFixture
