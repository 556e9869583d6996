#pragma once
// A server project: everything a server needs besides the object tree (form,
// server data, variables, connection model, scripts, resources, the scheme
// it came from and the send pacing of devices), and its ".tqproj" file.
//
// File form: the ASCII bytes "TQPF", then the project record as one
// QByteArray (big-endian 32-bit length, then a ChunkStream of version 2):
// chunk 1 version, 2 scriptFiles, 3 uiFile, 4 datFile, 5 varFile, 6 cmFile,
// 7 mainScript, 8 resourceDirs, 9 schemeFile, 10 databaseFile,
// 11 deviceParameters (32-bit count, then one device parameter record each).

#include <QDataStream>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QVector>
#include <shared/tql_shared_export.h>

namespace TQL {

// Send pacing of one device. Its record is a ChunkStream with chunk 1 name,
// chunk 2 enabled and chunk 2 again for the interval: stored files carry the
// interval under the flag's id, so a reader takes the first id 2 as the flag
// and the last as the interval.
struct TQL_SHARED_EXPORT DeviceParameters
{
    QString name;
    bool enabled = false;
    double interval = 20.0;  // ms between two writes of the send queue

    bool operator==(const DeviceParameters &o) const
    {
        return name == o.name && enabled == o.enabled && interval == o.interval;
    }
};

class TQL_SHARED_EXPORT ServerProject
{
public:
    qint32 version = 1;
    QStringList scriptFiles;   // relative to the project's directory
    QStringList resourceDirs;  // below "res"; a trailing "/" packs a whole tree
    QString schemeFile;
    QString databaseFile;
    QString uiFile;
    QString datFile;
    QString varFile;
    QString cmFile;
    QString mainScript;  // one of scriptFiles
    QVector<DeviceParameters> deviceParameters;

    // Reads a project file into this project; on every failure the project
    // stays as it was. Failures show a message only with showErrors.
    bool load(const QString &path, bool showErrors = true);
    // Writes this project atomically: on any failure the previous file stays
    // whole, a message is shown and false is returned.
    bool save(const QString &path) const;

    // Fills the empty form, data, variables and connection model names from
    // baseName without its suffixes: dir/plant.tqproj gives dir/plant.ui ...
    void makeEmptyNames(const QString &baseName);
    bool addScriptFile(const QString &fileName);
    void removeScriptFile(const QString &fileName);
    // The main script's text (UTF-8, up to the first zero byte) read from dir;
    // a null string when there is no main script or it cannot be read.
    QString mainScriptText(const QDir &dir) const;
    // Files a project package must hold: scripts, then dat, var and cm.
    QStringList getAssFiles() const;
    // The first entry of that name, or a default entry (interval 20.0).
    DeviceParameters deviceParameterByName(const QString &name) const;

    bool operator==(const ServerProject &o) const;
    bool operator!=(const ServerProject &o) const { return !(*this == o); }

    // Load and save report through critical boxes titled "Server Project".
    // Programs without a screen (and tests) install a hook that takes the
    // text instead; the text is logged either way. Returns the previous hook;
    // nullptr restores the boxes.
    using MessageHook = void (*)(const QString &text);
    static MessageHook setMessageHook(MessageHook hook);
};

}  // namespace TQL

// A device parameter record inside an enclosing stream (one QByteArray).
// Reading starts from a default entry.
TQL_SHARED_EXPORT QDataStream &operator<<(QDataStream &out, const TQL::DeviceParameters &p);
TQL_SHARED_EXPORT QDataStream &operator>>(QDataStream &in, TQL::DeviceParameters &p);
