#pragma once
// The cloud names the relay keeps for their servers' keys: a name that a
// server claimed with a proof of its key (an Ed25519 signature of the
// relay's challenge) stays that key's, across restarts of the relay, and no
// other key and no registration without proof may take it while it is kept.
//
// State file (--state), UTF-8 text written whole and atomically:
//
//     tql_relay names 1
//     <name, hex> <public key, hex> <last claimed, s since the epoch>
//     ...
//     end <number of names> <BLAKE2b-256 of everything before this line, hex>
//
// A file that does not read back exactly (another header, a line that is
// not a name, a count or hash that does not match: an edited or truncated
// file) is refused whole: the relay says why and does not start, since a
// name it forgot could be taken by anyone. A missing file is an empty
// registry (the first start). An operator forgets a name's key by removing
// its line and the "end" line's count and hash with it, or by moving the
// file away while the relay is stopped.
//
// Bounds: at most Limits::maxNames names, and new names from one address
// come at most Limits::newNamesPerHour an hour (each one rewrites the
// file); a name not claimed for Limits::keepDays days is forgotten.
//
// Threads: the relay's one thread.

#include <QByteArray>
#include <QHash>
#include <QString>

class RelayNames
{
public:
    struct Limits
    {
        int maxNames = 100000;
        int newNamesPerHour = 60;  // per address
        int keepDays = 365;
    };

    struct Entry
    {
        QByteArray key;
        qint64 lastClaimed = 0;  // s since the epoch
    };
    using Map = QHash<QByteArray, Entry>;

    enum class Verdict {
        Taken,        // the name is this key's now (new, or kept already)
        HeldByOther,  // another key holds it
        Full,         // no room for a new name (or its address made too many)
        NotStored,    // a new name that the file did not take
    };

    RelayNames(const QString &path, const Limits &limits);
    ~RelayNames();

    QString path() const { return m_path; }
    // Reads the state file; false with the reason in *error for a damaged
    // file (a missing one is empty and fine).
    bool load(QString *error);
    // A proven claim of the name by the key from the address (host).
    Verdict claim(const QByteArray &name, const QByteArray &key, const QString &host, qint64 nowS);
    // Whether some key holds the name (registrations without proof are
    // refused for it).
    bool isHeld(const QByteArray &name) const { return m_names.contains(name); }
    // Whether the key may claim the name: no key holds it, or this one.
    bool mayClaim(const QByteArray &name, const QByteArray &key) const;
    int count() const { return m_names.size(); }
    // Writes the last-claimed times when any changed (the relay does so
    // now and then and when it stops); false when the file did not take it.
    bool flush();

    static QByteArray toText(const Map &names);
    // The names of a state file's text; false with *error when it does not
    // read back exactly.
    static bool fromText(const QByteArray &text, Map *names, QString *error);

private:
    bool save();
    void forgetOld(qint64 nowS);

    QString m_path;
    Limits m_limits;
    Map m_names;
    bool m_dirty = false;  // last-claimed times not yet written
    struct Window
    {
        qint64 startS = 0;
        int count = 0;
    };
    QHash<QString, Window> m_newByHost;
};
