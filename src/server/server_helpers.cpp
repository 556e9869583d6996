/*
 * Stateless text helpers: peer text is cut and cleaned, spans are worded in their two largest
 * units, and secrets are compared without an early exit.
 */
#include "server_helpers.h"

#include <QByteArray>

namespace ServerHelpers {

QString printable(const QString &peerText)
{
    QString out = peerText.left(PeerTextLimit);
    for (QChar &c : out)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return out;
}

QString durationText(qint64 ms)
{
    ms = qMax<qint64>(0, ms);
    if (ms < 60 * 1000)
        return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
    // Smaller units are cut off, not rounded: 3725000 ms is 3725 s and gives "1 h 2 min".
    const qint64 s = ms / 1000;
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    if (s < 24 * 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
    return QStringLiteral("%1 d %2 h").arg(s / (24 * 3600)).arg(s % (24 * 3600) / 3600);
}

bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Starting from the lengths keeps "ab" from matching "abc", as the loop covers only the bytes
    // of a.
    unsigned diff = unsigned(x.size() ^ y.size());
    for (int i = 0; i < x.size(); ++i)
        diff |= unsigned(uchar(x.at(i)) ^ uchar(i < y.size() ? y.at(i) : 0));
    return diff == 0;
}

}  // namespace ServerHelpers
