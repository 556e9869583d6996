#pragma once
// What loading a project package fills in the server: the unpacked files,
// the resource package and the panel form as panels get them (with their
// hashes), the form's widget-state mirror, the project's name and access
// key, the variables and the main script. The loaders take one unpacked
// member each and report one server log line apiece; a failed member does
// not stop the others.
//
// Threads: everything is written on the main thread before the listeners
// start and only read afterwards, from any thread, without a lock; the
// mirror's diffs are serialised by the core lock.

#include <neb/nbbytearray.h>
#include <neb/nbstring.h>
#include <shared/tqassembly.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>
#include <ui_tools/tquisync.h>

#include <QDir>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class QWidget;
class TQLScriptEngine;

class LoadedProject : public QObject
{
    Q_OBJECT

public:
    // Where the loaders' lines go.
    using LogSink = std::function<void(const QString &text, TQServer::LogEntryType type)>;

    LoadedProject(TQLScriptEngine &engine, LogSink log);
    ~LoadedProject() override;

    // Unpacks the package into a private temporary folder and loads its
    // members: resources (.rcc), form (.uip), connection model (.cm),
    // server data (.dat, not the device database "*_v1.dat"), variables
    // (.var), and the script (the one .qs) or else the server project
    // (.tqproj); then prepares the engine. An empty path only resets the
    // runtime's project.
    void load(const NBString &path);
    // The loaders, each taking one unpacked file.
    void loadRCC(const QString &file);
    void loadUI(const QString &file);
    void loadCM(const QString &file);
    void loadDAT(const QString &file);
    void loadVAR(const QString &file);
    void loadQS(const QString &file);
    void loadProject(const QString &file);

    // Packet 10 with the widget state (full: everything changed since the
    // form was loaded, else what changed since the last incremental diff);
    // empty without a form. The caller holds the core lock.
    NBByteArray statePacket(bool full);

    // Takes the form out of the runtime, deletes it and unregisters the
    // resources; the script that used them is gone by then. Idempotent.
    void release();

    TQAssembly assembly;
    NBByteArray resourceData;  // registered with Qt's resources until release()
    quint32 resourcesHash = 0;
    QWidget *formWidget = nullptr;  // owned; null without a form
    NBByteArray formData;           // the form file, qCompress'ed, as panels get it
    quint32 formHash = 0;           // of the form file before compression
    TQUISync mirror;
    NBString projectName;
    NBString accessKey;  // never logged
    QList<TQL::ScriptVariable> projectVariables;
    QVector<ServerVariable> variableInfos;  // main thread only
    QDir projectDir;                        // folder of the main script
    QString scriptFile;                     // the main script as unpacked

signals:
    // A loader of the same name succeeded.
    void loadedUI();
    void loadedDAT();
    void loadedCM();
    void loadedVAR();
    // A script was read; the engine's signals are connected to their
    // receivers now, before its block objects are built.
    void scriptRead();

private:
    // A file a loader was given that does not exist: logged with the type.
    bool fileMissing(const QString &file, TQServer::LogEntryType type);

    TQLScriptEngine &engine;
    const LogSink log;
    bool resourceRegistered = false;
};
