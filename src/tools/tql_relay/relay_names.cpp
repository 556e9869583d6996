/*
 * Keeps which key holds which name, in memory and in a text file that ends in a count and a hash.
 * claim() gives a free name to the first key that asks and then refuses other keys while the name
 * is kept. A new name is on disk before it is granted, while a renewed time only sets m_dirty and
 * waits for the next save. load() belongs before the first claim, since it replaces what is in
 * memory; flush(), also run by the destructor, writes what is pending.
 */
#include "relay_names.h"

#include <neb/nbcrypt.h>
#include <neb/nbsavefile.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <algorithm>

namespace {

const QByteArray kHeader = QByteArrayLiteral("tql_relay names 1");
constexpr qint64 kDayS = 24 * 3600;
constexpr qint64 kHourS = 3600;
// The per-address windows kept before old ones are dropped.
constexpr int kMostWindows = 10000;

// A negative bytes accepts any length except empty. Upper case is refused, as toHex() writes lower
// case.
bool isHex(const QByteArray &text, int bytes)
{
    if (text.size() != 2 * bytes && bytes >= 0)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return !text.isEmpty();
}

}  // namespace

RelayNames::RelayNames(const QString &path, const Limits &limits)
    : m_path(path)
    , m_limits(limits)
{}

RelayNames::~RelayNames()
{
    flush();
}

QByteArray RelayNames::toText(const Map &names)
{
    // Sorted, so that the same names give the same file.
    QList<QByteArray> keys = names.keys();
    std::sort(keys.begin(), keys.end());
    QByteArray text = kHeader + '\n';
    for (const QByteArray &name : qAsConst(keys)) {
        const Entry &e = names.value(name);
        text += name.toHex() + ' ' + e.key.toHex() + ' ' + QByteArray::number(e.lastClaimed) + '\n';
    }
    // The hash covers the header and all name lines, so fromText() must cut the body at exactly
    // this point to get the same bytes.
    text += "end " + QByteArray::number(names.size()) + ' ' + NBCrypt::hash(text).toHex() + '\n';
    return text;
}

// Fills *names only once the whole text has passed; on failure it is left empty and *error says
// why.
bool RelayNames::fromText(const QByteArray &text, Map *names, QString *error)
{
    names->clear();
    const int endAt = text.lastIndexOf("\nend ");
    if (!text.startsWith(kHeader + '\n') || endAt < 0 || !text.endsWith('\n')) {
        *error = QStringLiteral("it is no state file of tql_relay or it is cut short");
        return false;
    }
    // The newline before "end" belongs to the hashed body, hence the + 1. With no names it is the
    // one that closes the header.
    const QByteArray body = text.left(endAt + 1);
    const QList<QByteArray> end = text.mid(endAt + 1).trimmed().split(' ');
    bool countOk = false;
    const int count = end.value(1).toInt(&countOk);
    if (end.size() != 3 || !countOk || count < 0 || end.at(2) != NBCrypt::hash(body).toHex()) {
        *error = QStringLiteral("its last line does not match what comes before it (edited or damaged)");
        return false;
    }
    const QList<QByteArray> lines = body.mid(kHeader.size() + 1).split('\n');
    Map read;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        bool timeOk = false;
        const qint64 time = f.value(2).toLongLong(&timeOk);
        // isHex() with -1 leaves the length open, so even length and the limit of 255 bytes (510
        // digits) are checked here.
        if (f.size() != 3 || !isHex(f.at(0), -1) || f.at(0).size() % 2 != 0 || f.at(0).size() > 2 * 255
            || !isHex(f.at(1), NBCrypt::SignPublicKeySize) || !timeOk || time < 0) {
            *error = QStringLiteral("line %1 is no name and key").arg(i + 2);
            return false;
        }
        const QByteArray name = QByteArray::fromHex(f.at(0));
        if (read.contains(name)) {
            *error = QStringLiteral("line %1 names a name a second time").arg(i + 2);
            return false;
        }
        read.insert(name, Entry{QByteArray::fromHex(f.at(1)), time});
    }
    if (read.size() != count) {
        *error = QStringLiteral("it holds %1 names where its last line says %2").arg(read.size()).arg(count);
        return false;
    }
    *names = read;
    return true;
}

bool RelayNames::load(QString *error)
{
    m_names.clear();
    m_dirty = false;
    QFile file(m_path);
    // A missing file is a first start: no names, and no error.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("it cannot be read: %1").arg(file.errorString());
        return false;
    }
    // Bounded by what the names can fill: a name, a key and a time a line.
    const qint64 most = qint64(m_limits.maxNames) * 700 + 4096;
    if (file.size() > most) {
        *error = QStringLiteral("it is larger than %1 names can make it").arg(m_limits.maxNames);
        return false;
    }
    return fromText(file.readAll(), &m_names, error);
}

// Only marks the change in m_dirty; the file follows with the next save() or flush().
void RelayNames::forgetOld(qint64 nowS)
{
    const qint64 before = nowS - qint64(m_limits.keepDays) * kDayS;
    for (auto it = m_names.begin(); it != m_names.end();) {
        if (it->lastClaimed < before) {
            qInfo().noquote() << "[RelayNames] the name" << QString::fromUtf8(it.key())
                              << "was not claimed for" << m_limits.keepDays << "days: forgotten";
            it = m_names.erase(it);
            m_dirty = true;
        } else {
            ++it;
        }
    }
}

// Changes nothing and checks the key alone: claim() can still answer Full or NotStored for a name
// that passes here.
bool RelayNames::mayClaim(const QByteArray &name, const QByteArray &key) const
{
    const auto it = m_names.constFind(name);
    return it == m_names.cend() || NBCrypt::constantTimeEqual(it->key, key);
}

RelayNames::Verdict RelayNames::claim(const QByteArray &name, const QByteArray &key, const QString &host,
                                      qint64 nowS)
{
    auto it = m_names.find(name);
    if (it != m_names.end()) {
        if (!NBCrypt::constantTimeEqual(it->key, key))
            return Verdict::HeldByOther;
        if (it->lastClaimed != nowS) {
            it->lastClaimed = nowS;
            m_dirty = true;
        }
        return Verdict::Taken;
    }
    // Expired names go first, so that their room counts as free in the check below.
    forgetOld(nowS);
    if (m_names.size() >= m_limits.maxNames)
        return Verdict::Full;
    if (m_newByHost.size() > kMostWindows) {
        for (auto w = m_newByHost.begin(); w != m_newByHost.end();)
            w = nowS - w->startS >= kHourS ? m_newByHost.erase(w) : std::next(w);
    }
    Window &window = m_newByHost[host];
    // A window opened at second 1000 counts until 4599; a claim at 4600 starts a new one from
    // zero.
    if (nowS - window.startS >= kHourS)
        window = Window{nowS, 0};
    if (window.count >= m_limits.newNamesPerHour)
        return Verdict::Full;
    m_names.insert(name, Entry{key, nowS});
    // Kept only once it is on the disk: a name the relay would forget at
    // its next start is not given.
    if (!save()) {
        m_names.remove(name);
        return Verdict::NotStored;
    }
    // Counted only after the save, so a failed write does not use up the host's share.
    ++window.count;
    return Verdict::Taken;
}

bool RelayNames::flush()
{
    return !m_dirty || save();
}

bool RelayNames::save()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    QDir().mkpath(folder);
    QSaveFile file(m_path);
    const QByteArray text = toText(m_names);
    // A failed open or short write stops before the commit, so QSaveFile leaves the previous file
    // in place, and m_dirty keeps its value for a later try.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !NBSaveFile::commit(file)) {
        qWarning().noquote() << "[RelayNames::save] Error: can`t write" << m_path << ":"
                             << file.errorString();
        return false;
    }
    m_dirty = false;
    return true;
}
