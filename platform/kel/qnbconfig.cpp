/*
 * Reads "key = value" lines under "[section]" headings into items with dotted names, and writes
 * changes back while leaving the other lines in place. parse() keeps the raw lines beside the
 * items, and each item remembers the lines it came from. setValue() alters the items alone;
 * writeAll() merges them with the raw lines, and write() saves that text and parses it again so
 * that both agree. Entries made by root() carry their own items and index, so they show the state
 * at the moment they were made.
 */
#include "qnbconfig.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <neb/nbsavefile.h>

const QString QNBConfig::ListSeparator = QStringLiteral("%|%");

namespace {

QString leftTrimmed(const QString &s)
{
    int i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

QString rightTrimmed(const QString &s)
{
    int n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// "key:t" -> key, t; anything else is the key alone.
void splitKey(const QString &keyPart, QString &key, QString &type)
{
    const int n = keyPart.size();
    // At least three characters are needed so that a key remains: "port:i" gives "port" and "i",
    // while ":i" stays a key as it is.
    if (n >= 3 && keyPart.at(n - 2) == QLatin1Char(':') && keyPart.at(n - 1).isLetter()) {
        key = keyPart.left(n - 2).trimmed();
        type = keyPart.right(1);
        return;
    }
    key = keyPart;
    type.clear();
}

}  // namespace

// ---- Entry ----

QString QNBConfig::Entry::name() const
{
    const int dot = m_name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? m_name : m_name.mid(dot + 1);
}

// Apart from the three words, in any case, only a whole decimal number above zero is true: "2" is,
// "0", "-1" and "1.5" are not.
bool QNBConfig::Entry::toBool() const
{
    const QString v = m_value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on"))
        return true;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok, 10);
    return ok && n > 0;
}

int QNBConfig::Entry::toInt(bool *ok) const
{
    return m_value.trimmed().toInt(ok, 10);
}

double QNBConfig::Entry::toDouble(bool *ok) const
{
    return m_value.trimmed().toDouble(ok);
}

QStringList QNBConfig::Entry::toList() const
{
    // Splitting an empty string would give a list of one empty string. Empty parts inside a value
    // are kept: "a%|%%|%b" gives "a", "" and "b".
    if (m_value.isEmpty())
        return QStringList();
    return m_value.split(ListSeparator, Qt::KeepEmptyParts);
}

// The name is relative to this entry: asking "net" for "port" looks up "net.port", and the root
// takes the name as it is.
QNBConfig::Entry QNBConfig::Entry::getValue(const QString &name, const QString &defaultValue) const
{
    const QString full = m_name.isEmpty() ? name : m_name + QLatin1Char('.') + name;
    return makeEntry(m_items, m_index, full, defaultValue);
}

// Cuts each name below this one after its next part, in order of first appearance. With "net.port"
// and "net.host.name", the root has the child "net", which in turn has "net.port" and "net.host".
// A child need not have a value of its own.
QList<QNBConfig::Entry> QNBConfig::Entry::children() const
{
    const QString prefix = m_name.isEmpty() ? QString() : m_name + QLatin1Char('.');
    QStringList names;
    for (const Item &item : m_items) {
        if (!item.name.startsWith(prefix) || item.name.size() == prefix.size())
            continue;
        const int dot = item.name.indexOf(QLatin1Char('.'), prefix.size());
        const QString child = dot < 0 ? item.name : item.name.left(dot);
        // ".x" has an empty first part: that child would be the root again.
        if (child.isEmpty())
            continue;
        // Several items can share a child, which must be listed once.
        if (!names.contains(child))
            names.append(child);
    }
    QList<Entry> out;
    for (const QString &n : qAsConst(names))
        out.append(makeEntry(m_items, m_index, n, QString()));
    return out;
}

bool QNBConfig::Entry::hasChildren() const
{
    const QString prefix = m_name.isEmpty() ? QString() : m_name + QLatin1Char('.');
    for (const Item &item : m_items)
        if (item.name.startsWith(prefix) && item.name.size() > prefix.size())
            return true;
    return false;
}

QList<QNBConfig::Entry> QNBConfig::Entry::leaves() const
{
    // Depth first with a stack of its own: a name of thousands of dotted
    // parts must not take as many stack frames.
    QList<Entry> out;
    QList<Entry> pending = children();
    // The stack is taken from its end, so children go on in reverse to come out in file order.
    std::reverse(pending.begin(), pending.end());
    while (!pending.isEmpty()) {
        const Entry entry = pending.takeLast();
        // An entry that has both a value and children is not a leaf; only what lies below it is
        // listed.
        if (!entry.hasChildren()) {
            out.append(entry);
            continue;
        }
        const QList<Entry> below = entry.children();
        for (auto it = below.crbegin(); it != below.crend(); ++it)
            pending.append(*it);
    }
    return out;
}

// ---- QNBConfig ----

QNBConfig::QNBConfig(const QString &fileName, QIODevice::OpenMode mode)
{
    open(fileName, mode);
}

bool QNBConfig::open(const QString &fileName, QIODevice::OpenMode mode)
{
    // The old state goes first, so a failed open leaves no entries and no file name to write to.
    close();
    parse(QString());
    QFile file(fileName);
    const bool writable = mode & QIODevice::WriteOnly;
    // ReadWrite keeps the present content, which is read below, and creates a missing file;
    // WriteOnly alone would empty the file.
    if (!file.open(writable ? QIODevice::ReadWrite : QIODevice::ReadOnly)) {
        qWarning().noquote() << "[QNBConfig::open] Error: can`t open" << fileName << "-"
                             << file.errorString();
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    parse(QString::fromUtf8(bytes));
    m_fileName = fileName;
    m_mode = writable ? QIODevice::ReadWrite : QIODevice::ReadOnly;
    return true;
}

void QNBConfig::close()
{
    m_fileName.clear();
    m_mode = QIODevice::NotOpen;
}

// Rebuilds lines, items and index from the text. A comment block belongs to the entry directly
// below it: a blank line, a heading or a line that is no entry drops it.
void QNBConfig::parse(const QString &text)
{
    m_lines = text.split(QLatin1Char('\n'));
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();  // the line feed that ends the last line
    for (QString &line : m_lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    m_items.clear();
    m_index.clear();
    QString section;
    QStringList comment;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString trimmed = m_lines.at(i).trimmed();
        if (trimmed.isEmpty()) {
            comment.clear();
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('#'))) {
            comment.append(trimmed.mid(1).trimmed());
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            // "[]" gives an empty section, so the keys after it are full names again; writeAll()
            // relies on this.
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            comment.clear();
            continue;
        }
        const int eq = m_lines.at(i).indexOf(QLatin1Char('='));
        if (eq < 0) {
            comment.clear();
            continue;
        }
        Item item;
        splitKey(m_lines.at(i).left(eq).trimmed(), item.key, item.type);
        if (item.key.isEmpty()) {
            comment.clear();
            continue;
        }
        item.firstLine = i;
        QString part = rightTrimmed(m_lines.at(i).mid(eq + 1));
        QStringList parts;
        // Each line that ends in a backslash takes in the next one whatever it holds, even if it
        // looks like a comment or a heading. Blanks after the backslash were cut before this test,
        // so they do not end the value.
        while (part.endsWith(QLatin1Char('\\')) && item.firstLine >= 0) {
            part.chop(1);
            parts.append(part.trimmed());
            if (i + 1 >= m_lines.size()) {
                // The text ends after a backslash. The part was already added above, and clearing
                // it keeps it from being added twice.
                part.clear();
                break;
            }
            ++i;
            part = rightTrimmed(leftTrimmed(m_lines.at(i)));
        }
        // An empty last continuation line adds nothing, which lets formatItem() use one as an end
        // mark. A plain "key =" still gets its one empty part.
        if (!part.isEmpty() || parts.isEmpty())
            parts.append(part.trimmed());
        item.value = parts.join(QLatin1Char('\n')).trimmed();
        item.lastLine = i;
        item.name = section.isEmpty() ? item.key : section + QLatin1Char('.') + item.key;
        item.comment = comment.join(QLatin1Char('\n'));
        comment.clear();
        const auto found = m_index.constFind(item.name);
        if (found != m_index.constEnd()) {
            // The item keeps its first place in the list but takes the later line range, so a
            // change rewrites the later line, the one that counts.
            m_items[found.value()] = item;  // a repeated key: the last one counts
        } else {
            m_index.insert(item.name, m_items.size());
            m_items.append(item);
        }
    }
    m_lastSection = section;
}

// Turns an item into lines that parse() reads back to the same value: key "k", type "s" and a
// value of two lines, "a" and "b", become "k:s = a \" and a tabbed "b".
QStringList QNBConfig::formatItem(const QString &key, const Item &item)
{
    QString head = key;
    if (!item.type.isEmpty())
        head += QLatin1Char(':') + item.type;
    QStringList out;
    // An item read from the text still has its comment among the raw lines, so only a new one
    // writes it here.
    if (item.firstLine < 0 && !item.comment.isEmpty()) {
        const QStringList lines = item.comment.split(QLatin1Char('\n'));
        for (const QString &c : lines)
            out.append(QStringLiteral("# ") + c);
    }
    QStringList parts = item.value.split(QLatin1Char('\n'));
    // A value ending in a backslash would read as continued: an empty
    // continuation line after it keeps it whole.
    if (parts.last().endsWith(QLatin1Char('\\')))
        parts.append(QString());
    for (int i = 0; i < parts.size(); ++i) {
        QString line =
            i == 0 ? head + QStringLiteral(" = ") + parts.at(i) : QStringLiteral("\t") + parts.at(i);
        if (i + 1 < parts.size())
            line += QStringLiteral(" \\");
        out.append(line);
    }
    return out;
}

QString QNBConfig::writeAll() const
{
    QVector<const Item *> startingAt(m_lines.size(), nullptr);
    QVector<bool> skip(m_lines.size(), false);
    QVector<const Item *> added;
    for (const Item &item : m_items) {
        if (item.firstLine < 0) {
            added.append(&item);
        } else if (item.changed) {
            startingAt[item.firstLine] = &item;
            for (int l = item.firstLine; l <= item.lastLine; ++l)
                skip[l] = true;
        }
    }
    QStringList out;
    for (int l = 0; l < m_lines.size(); ++l) {
        // A changed item still stands under its section heading, so it is written with its short
        // key; the added ones below use the full name.
        if (startingAt.at(l))
            out.append(formatItem(startingAt.at(l)->key, *startingAt.at(l)));
        if (!skip.at(l))
            out.append(m_lines.at(l));
    }
    if (!added.isEmpty() && endsInContinuation())
        out.append(QString());  // else the first new line would continue that value
    // Without this heading, a new "net.port" after a last section "ui" would be read back as
    // "ui.net.port".
    if (!added.isEmpty() && !m_lastSection.isEmpty())
        out.append(QStringLiteral("[]"));
    for (const Item *item : qAsConst(added))
        out.append(formatItem(item->name, *item));
    if (out.isEmpty())
        return QString();
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A final backslash matters only when it belongs to an unchanged item's value. In a comment it
// continues nothing, and a changed item is written anew by formatItem(), which closes its own
// value.
bool QNBConfig::endsInContinuation() const
{
    if (m_lines.isEmpty() || !rightTrimmed(m_lines.last()).endsWith(QLatin1Char('\\')))
        return false;
    for (const Item &item : m_items)
        if (!item.changed && item.firstLine >= 0 && item.lastLine == m_lines.size() - 1)
            return true;
    return false;
}

bool QNBConfig::write()
{
    if (!isWritable())
        return false;
    const QString text = writeAll();
    QSaveFile file(m_fileName);
    // QSaveFile writes to a temporary file until the commit, so a failed open or write leaves the
    // old file as it was. The changes then stay in memory and can be written later.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !NBSaveFile::commit(file)) {
        qWarning().noquote() << "[QNBConfig::write] Error: can`t write" << m_fileName << "-"
                             << file.errorString();
        return false;
    }
    parse(text);  // line positions of the entries as written
    return true;
}

QNBConfig::Entry QNBConfig::makeEntry(const QVector<Item> &items, const QHash<QString, int> &index,
                                      const QString &name, const QString &defaultValue)
{
    Entry e;
    e.m_name = name;
    e.m_items = items;
    e.m_index = index;
    const auto found = index.constFind(name);
    if (found != index.constEnd()) {
        const Item &item = items.at(found.value());
        e.m_value = item.value;
        e.m_type = item.type;
        e.m_comment = item.comment;
        e.m_exists = true;
        return e;
    }
    e.m_value = defaultValue;
    // A name without a value still exists when other names lie below it. hasChildren() reads the
    // name and items of the entry, so they must be set before this.
    e.m_exists = name.isEmpty() ? !items.isEmpty() : e.hasChildren();
    return e;
}

QNBConfig::Entry QNBConfig::root() const
{
    return makeEntry(m_items, m_index, QString(), QString());
}

// The default is for a missing name only; an entry with an empty value returns the empty string.
QString QNBConfig::value(const QString &name, const QString &defaultValue) const
{
    const auto found = m_index.constFind(name);
    return found != m_index.constEnd() ? m_items.at(found.value()).value : defaultValue;
}

QStringList QNBConfig::keys() const
{
    QStringList out;
    for (const Item &item : m_items)
        out.append(item.name);
    return out;
}

// Refuses names that would not read back as the same entry, such as one with "=" or a line break,
// or one starting with "#". Dots are allowed inside a name but not at its ends.
bool QNBConfig::validName(const QString &name)
{
    const QString t = name.trimmed();
    return !t.isEmpty() && t == name && !name.contains(QLatin1Char('=')) && !name.contains(QLatin1Char('\n'))
           && !name.contains(QLatin1Char('\r')) && !name.startsWith(QLatin1Char('#'))
           && !name.startsWith(QLatin1Char('[')) && !name.startsWith(QLatin1Char('.'))
           && !name.endsWith(QLatin1Char('.'));
}

bool QNBConfig::setValue(const QString &name, const QString &value, const QString &type, bool writeNow)
{
    if (!validName(name) || type.size() > 1 || (type.size() == 1 && !type.at(0).isLetter())) {
        qWarning().noquote() << "[QNBConfig::setValue] Error: invalid entry name" << name;
        return false;
    }
    // Blanks around a value, and around each of its lines, do not survive
    // the text form; store what a reader would see.
    QStringList parts = value.split(QLatin1Char('\n'));
    for (QString &p : parts)
        p = p.trimmed();
    // Trimming again after the join also drops empty lines at both ends, as parse() does.
    const QString stored = parts.join(QLatin1Char('\n')).trimmed();
    const auto found = m_index.constFind(name);
    if (found != m_index.constEnd()) {
        Item &item = m_items[found.value()];
        item.value = stored;
        // An empty type leaves the present one, so a caller can change the value alone.
        if (!type.isEmpty())
            item.type = type;
        item.changed = true;
    } else {
        Item item;
        item.name = name;
        item.key = name;
        item.value = stored;
        item.type = type;
        // The index takes the size before the append, which is the place the new item gets.
        m_index.insert(name, m_items.size());
        m_items.append(item);
    }
    // Without writeNow the change stays in memory until write(). If the write fails the result is
    // false, but the new value is still held.
    return writeNow ? write() : true;
}

// Returns true only when the entry was added; it is not saved until write() is called.
bool QNBConfig::addDefault(const QString &name, const QString &value, const QString &type)
{
    if (hasEntry(name))
        return false;
    return setValue(name, value, type, false);
}
