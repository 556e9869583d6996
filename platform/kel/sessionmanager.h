#pragma once
// Keeps the state of a program's windows and widgets between runs, by
// object name, in a session file (configuration text, QNBConfig):
//
//   window/<name>   geometry of a registered window or main widget (x)
//   state/<name>    tool bars and docks of a registered main window (x)
//   tool/<name>/<widget>  state of a tool widget of that main window (x)
//   tab/<name>      current tab of a tab widget (n)
//   page/<name>     current page of a stacked widget (n)
//   checked/<name>  checked state of a checkable button, box or action (b)
//   value/<name>    value of a spin box (n)
//
// (x: Base64 bytes.) A tool widget takes part when it has the slots
// sessionSave(QByteArray*) and sessionLoad(QByteArray*). Programs add keys
// of their own through setValue or through the loading and saving signals,
// which hand over the session's configuration.
//
// Several managers may share one file: save() reads the file again and
// changes only the keys of its own entries and values, so each keeps what
// the others wrote. Files of the older form (a Qt data stream of one
// variant map) are read once and rewritten as text, keys kept.
//
// Registered widgets are watched, not owned: one deleted since is skipped.
// GUI thread only.

#include "qnbconfig.h"
#include <kel/kel_export.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QAbstractButton;
class QAbstractSpinBox;
class QAction;
class QStackedWidget;
class QTabWidget;
class QWidget;

class KEL_EXPORT SessionManager : public QObject
{
    Q_OBJECT

public:
    explicit SessionManager(const QString &fileName = QString(), QObject *parent = nullptr);
    ~SessionManager() override;

    QString fileName() const { return m_fileName; }
    // The session file; without one the manager keeps values in memory only.
    void setFile(const QString &fileName) { m_fileName = fileName; }

    // A window under a name: its geometry and, for a main window, its tool
    // bars, docks and tool widgets.
    void addEntry(const QString &name, QWidget *window);
    // These go by the widget's object name; one without a name is not kept.
    void addMainWidget(QWidget *widget);
    void addTabWidget(QTabWidget *tabs);
    void addStackedWidget(QStackedWidget *pages);
    // Checkable buttons and check boxes.
    void addButton(QAbstractButton *button);
    void addAction(QAction *action);
    void addSpinBox(QAbstractSpinBox *spin);
    int entryCount() const { return m_entries.size(); }

    // A value of the session as last loaded, saved or set.
    QString value(const QString &key, const QString &defaultValue = QString()) const;
    bool contains(const QString &key) const { return m_config.hasEntry(key); }
    // Sets a value of this manager's own; saved with the entries. False
    // for a key the configuration text cannot hold.
    bool setValue(const QString &key, const QString &value, const QString &type = QString());
    const QNBConfig &config() const { return m_config; }

    // Reads the file and gives the registered widgets their values; then,
    // unless quiet, emits loading with what was read. False (nothing
    // changed) without a file name, or when the file is missing or damaged.
    bool load(bool quiet = false);
    // Puts the registered widgets' state and the own values into the file,
    // keeping its other keys; emits saving first, with the file's
    // configuration (open on the file, so values set with writeNow are
    // written at once). False without a file name or when it can't be written.
    bool save();
    // Forgets the registered widgets; with values also the values read or
    // set (the file stays as written).
    void clear(bool values = false);

    // The older file form (a Qt data stream, version 12, of one variant
    // map) as configuration entries under the same keys: bytes in Base64
    // (x), booleans (b), numbers (n), lists (l), the rest as text (s).
    // False for bytes that are no such map; config is then unchanged.
    static bool readDataStreamForm(const QByteArray &data, QNBConfig *config);

signals:
    void loading(QNBConfig &config);
    void saving(QNBConfig &config);

private:
    enum Kind { Window, MainWidget, Tabs, Pages, Button, Action, Spin };
    struct Entry
    {
        Kind kind;
        QString name;
        QPointer<QObject> object;
    };
    void add(Kind kind, const QString &name, QObject *object);
    bool readFile(QNBConfig *config);
    void apply(const Entry &entry, const QNBConfig &config) const;
    void store(const Entry &entry, QNBConfig &config) const;

    QString m_fileName;
    QList<Entry> m_entries;
    QNBConfig m_config;
    QSet<QString> m_ownKeys;  // set through setValue
};
