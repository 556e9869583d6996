#pragma once
// The colours of a highlighted line as one letter per character, so that a
// test row shows what every character got:
//   .  nothing          s  string            S  ${...} part (bold)
//   f  method, global   F  declared name     c  comment (italic)
//      function            (bold)
//   h  "#" line         w  blank or tab      r  regular expression
//   l  language word    k  keyword (bold)    n  number
//   A, B, C  custom colours 10,20,30 / 40,50,60 / 70,80,90 (any style)
//   ?  anything else

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

namespace HighlightCodes {

inline const QColor CustomA(10, 20, 30);
inline const QColor CustomB(40, 50, 60);
inline const QColor CustomC(70, 80, 90);

inline QChar code(const QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return QLatin1Char('.');
    const QRgb rgb = format.foreground().color().rgb() & 0xffffff;
    const bool bold = format.fontWeight() == QFont::Bold;
    const bool italic = format.fontItalic();
    struct Entry
    {
        QRgb rgb;
        bool bold;
        bool italic;
        char code;
    };
    static const Entry table[] = {
        {0xc00000, false, false, 's'}, {0xc00000, true, false, 'S'},  {0x000060, false, false, 'f'},
        {0x000060, true, false, 'F'},  {0x3ca03c, false, true, 'c'},  {0x006e28, false, false, 'h'},
        {0xd2d2d2, false, false, 'w'}, {0xf0288c, false, false, 'r'}, {0x0057ae, false, false, 'l'},
        {0x000000, true, false, 'k'},  {0xb18102, false, false, 'n'},
    };
    for (const Entry &e : table)
        if (e.rgb == rgb && e.bold == bold && e.italic == italic)
            return QLatin1Char(e.code);
    if (rgb == (CustomA.rgb() & 0xffffff))
        return QLatin1Char('A');
    if (rgb == (CustomB.rgb() & 0xffffff))
        return QLatin1Char('B');
    if (rgb == (CustomC.rgb() & 0xffffff))
        return QLatin1Char('C');
    return QLatin1Char('?');
}

// The format the highlighter gave character i of the block.
inline QTextCharFormat formatAt(const QTextBlock &block, int i)
{
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (i >= range.start && i < range.start + range.length)
            return range.format;
    return QTextCharFormat();
}

inline QString line(const QTextBlock &block)
{
    QString out;
    for (int i = 0; i < block.length() - 1; ++i)
        out += code(formatAt(block, i));
    return out;
}

// Every line, joined by "|".
inline QString document(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines << line(block);
    return lines.join(QLatin1Char('|'));
}

inline QString states(const QTextDocument &document)
{
    QStringList out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        out << QString::number(block.userState());
    return out.join(QLatin1Char(','));
}

}  // namespace HighlightCodes
