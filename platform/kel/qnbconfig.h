#pragma once
// Key = value configuration text of the toolkit (the server's "server" file,
// session and preference files, designer documents, the connection model
// file). Syntax, fixed once (docs/platform.md):
//
//   # a comment line; comment lines right above an entry are its comment
//   key = value              blanks around key and value are dropped,
//                            blanks inside both are kept
//   key:t = value            the same with the one-letter entry type t
//   part.child = value       dotted names form a tree of entries
//   [section]                later keys are section.key, until the next
//                            header; "[]" returns to the top level
//   key = first line \       a value line ending in a backslash continues on
//   	second line          the next line (its leading blanks dropped); the
//                            parts are joined with a line feed
//
// Lines that are none of these are kept as they are and otherwise ignored.
// A key given twice counts with its last value. Files are UTF-8. Writing
// keeps every line of the text as it was except the lines of changed
// entries; new entries are appended at the end.

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>
#include <kel/kel_export.h>

class KEL_EXPORT QNBConfig
{
    struct Item
    {
        QString name;  // full dotted name
        QString key;   // the key as written in its line (relative to its section)
        QString value;
        QString type;
        QString comment;     // comment lines above, joined by "\n"
        int firstLine = -1;  // -1: not in the text yet
        int lastLine = -1;
        bool changed = false;
    };

public:
    // One node of the entry tree. A copy of the configuration's state at the
    // time it was taken (cheap: the data is implicitly shared).
    class Entry
    {
    public:
        Entry() = default;

        QString name() const;  // the last part of the full name
        const QString &fullName() const { return m_name; }
        const QString &value() const { return m_value; }
        const QString &type() const { return m_type; }
        const QString &comment() const { return m_comment; }
        // True when the text holds this entry or an entry below it.
        bool exists() const { return m_exists; }

        // The value lower-cased and trimmed is "true", "yes" or "on", or reads
        // as a decimal integer greater than 0.
        bool toBool() const;
        int toInt(bool *ok = nullptr) const;
        double toDouble(bool *ok = nullptr) const;
        // List entries (type "l") join their items with "%|%".
        QStringList toList() const;

        // The child entry of that (dotted) name, or, when there is none, an
        // entry that does not exist and holds defaultValue.
        Entry getValue(const QString &name, const QString &defaultValue = QString()) const;
        // Direct children in text order. A name with an empty first part
        // (".x") is in no tree: it is read by its full name only.
        QList<Entry> children() const;
        bool hasChildren() const;
        // Every entry below this one that has no children, in text order.
        QList<Entry> leaves() const;

    private:
        friend class QNBConfig;
        QString m_name;
        QString m_value;
        QString m_type;
        QString m_comment;
        bool m_exists = false;
        QVector<Item> m_items;
        QHash<QString, int> m_index;
    };

    static const QString ListSeparator;  // "%|%"

    // An empty configuration in memory.
    QNBConfig() = default;
    // Opens a file, see open().
    explicit QNBConfig(const QString &fileName, QIODevice::OpenMode mode = QIODevice::ReadOnly);

    // ReadOnly: reads an existing file; false when it cannot be read.
    // ReadWrite (or WriteOnly): reads the file, creating an empty one when
    // missing; false when it cannot be created or read.
    bool open(const QString &fileName, QIODevice::OpenMode mode = QIODevice::ReadOnly);
    bool isOpen() const { return !m_fileName.isEmpty(); }
    bool isWritable() const { return isOpen() && (m_mode & QIODevice::WriteOnly); }
    QString fileName() const { return m_fileName; }
    // Detaches from the file; the entries stay readable.
    void close();

    // Replaces everything by the entries of this text.
    void parse(const QString &text);
    // The text with the current entries.
    QString writeAll() const;
    // Writes writeAll() to the file; false when not open for writing or the
    // file cannot be written.
    bool write();

    Entry root() const;
    Entry getValue(const QString &name, const QString &defaultValue = QString()) const
    {
        return root().getValue(name, defaultValue);
    }
    QString value(const QString &name, const QString &defaultValue = QString()) const;
    bool hasEntry(const QString &name) const { return m_index.contains(name); }
    // Full names of all entries that carry a value, in text order.
    QStringList keys() const;

    // Creates or replaces an entry; an empty type keeps the entry's type.
    // With writeNow the file is written at once. False for a name that cannot
    // be written (empty, or holding "=", "#", "[" at its start, or a line
    // break) or when writing fails.
    bool setValue(const QString &name, const QString &value, const QString &type = QString(),
                  bool writeNow = true);
    // Adds the entry only when it is missing, without writing; true when added.
    bool addDefault(const QString &name, const QString &value, const QString &type = QString());

private:
    static Entry makeEntry(const QVector<Item> &items, const QHash<QString, int> &index, const QString &name,
                           const QString &defaultValue);
    static QStringList formatItem(const QString &key, const Item &item);
    static bool validName(const QString &name);
    // The text's last line continues a kept value past the end of the text.
    bool endsInContinuation() const;

    QString m_fileName;
    QIODevice::OpenMode m_mode = QIODevice::NotOpen;
    QStringList m_lines;
    QVector<Item> m_items;
    QHash<QString, int> m_index;
    QString m_lastSection;  // section in force at the end of the text
};
