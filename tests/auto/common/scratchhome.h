#pragma once
// The per-user folders of a test, a benchmark or a fuzz harness in one
// scratch folder, so that nothing of the user who runs it is read or
// changed: settings, data, caches, downloads and the pass phrase file.
//
//   <root>/home          HOME (with Downloads)
//   <root>/config        XDG_CONFIG_HOME and QSettings' user scope
//   <root>/data          XDG_DATA_HOME
//   <root>/cache         XDG_CACHE_HOME
//   <root>/runtime       XDG_RUNTIME_DIR (owner only, as the standard asks)
//   <root>/tmp           TMPDIR
//   <root>/keys.conf     TQL_KEYS_FILE: not made here, so every program
//                        uses the built-in pass phrases unless a test
//                        writes one
//
// apply() points this process there: call it first thing, before anything
// asks for a path or opens settings (some parts read theirs once per
// process). environment() gives the same folders to the programs a test
// starts. The process's previous locations come back when an applied home
// goes.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

class ScratchHome
{
public:
    // In a temporary folder of its own, removed with it.
    ScratchHome();
    // In root (made as needed), which stays.
    explicit ScratchHome(const QString &root);
    ~ScratchHome();
    ScratchHome(const ScratchHome &) = delete;
    ScratchHome &operator=(const ScratchHome &) = delete;

    // Whether every folder could be made.
    bool isValid() const { return m_valid; }
    // The root, or a file or folder below it.
    QString path(const QString &name = QString()) const;
    QString homePath() const { return path(QStringLiteral("home")); }
    QString keysFile() const { return path(QStringLiteral("keys.conf")); }

    // Points this process's per-user locations into the folder; false (and
    // nothing changed) when the folders could not be made.
    bool apply();
    // The system environment with the folder's locations in it, and the
    // offscreen platform unless one is chosen.
    QProcessEnvironment environment() const;

private:
    void make();
    // Variable and value, in the order they are set.
    std::vector<std::pair<const char *, QString>> variables() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    bool m_valid = false;
    // What apply() replaced: variable, whether it was set, its value.
    struct Saved
    {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};
