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

bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    unsigned diff = unsigned(x.size() ^ y.size());
    for (int i = 0; i < x.size(); ++i)
        diff |= unsigned(uchar(x.at(i)) ^ uchar(i < y.size() ? y.at(i) : 0));
    return diff == 0;
}

}  // namespace ServerHelpers
