#pragma once
// Map tiles for tests of the map library, answered by an HttpPeer as a
// tile server does ("/<zoom>/<x>/<y>.png"): each tile a 256 x 256 PNG in a
// colour of its own (from zoom, x and y), so a drawn map shows which tile
// landed where. Needs Qt GUI (from the including target).
//
//   HttpPeer peer;
//   peer.setHandler(MapTiles::handler());           // every tile answered
//   peer.setHandler(MapTiles::handler(delayMs));    // each after a delay

#include "httppeer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace MapTiles {

inline QColor colour(int zoom, int x, int y)
{
    return QColor::fromHsv((zoom * 47 + x * 31 + y * 17) % 360, 90 + (x * 13 + y * 7) % 120, 230);
}

inline QImage image(int zoom, int x, int y)
{
    QImage tile(256, 256, QImage::Format_ARGB32);
    tile.fill(colour(zoom, x, y));
    QPainter p(&tile);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 255, 255);
    p.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(zoom).arg(x).arg(y));
    return tile;
}

inline QByteArray png(int zoom, int x, int y)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image(zoom, x, y).save(&buffer, "PNG");
    return bytes;
}

// zoom, x and y of a tile path; false for any other path.
inline bool parse(const QByteArray &path, int *zoom, int *x, int *y)
{
    static const QRegularExpression tilePath(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$"));
    const QRegularExpressionMatch m = tilePath.match(QString::fromLatin1(path));
    if (!m.hasMatch())
        return false;
    *zoom = m.captured(1).toInt();
    *x = m.captured(2).toInt();
    *y = m.captured(3).toInt();
    return true;
}

inline HttpPeer::Handler handler(int delayMs = 0)
{
    return [delayMs](const HttpPeer::Request &request) {
        HttpPeer::Answer answer;
        int zoom = 0, x = 0, y = 0;
        if (!parse(request.path(), &zoom, &x, &y)) {
            answer.status = 404;
            answer.body = "no such tile";
            answer.contentType = "text/plain";
            return answer;
        }
        answer.body = png(zoom, x, y);
        answer.contentType = "image/png";
        answer.delayMs = delayMs;
        return answer;
    };
}

}  // namespace MapTiles
