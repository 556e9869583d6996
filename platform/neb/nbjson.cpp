/*
 * Parses JSON through Qt after refusing texts in which one object gives a key twice. A scan over
 * the raw bytes keeps a stack of open objects and arrays and compares decoded keys, so differently
 * escaped spellings of a key count as equal. The scan does not validate; damaged text passes
 * through it to Qt's parser, which reports the error.
 */
#include "nbjson.h"

#include <QJsonParseError>
#include <QSet>
#include <QVector>

namespace {

// Decodes the JSON string that starts at text[pos] (its opening quote) and
// moves pos past its closing quote (or to the end of a damaged text).
QString jsonString(const QByteArray &text, int &pos)
{
    const int size = text.size();
    QString out;
    int run = ++pos;  // start of the bytes not decoded yet
    // Decodes a whole run at once, so a multi-byte UTF-8 character is not split.
    const auto flush = [&] {
        if (pos > run)
            out += QString::fromUtf8(text.constData() + run, pos - run);
    };
    while (pos < size && text.at(pos) != '"') {
        if (text.at(pos) != '\\') {
            ++pos;
            continue;
        }
        flush();
        run = ++pos;  // past the backslash
        if (pos >= size)
            break;
        const char e = text.at(pos++);
        switch (e) {
        case 'b':
            out += QLatin1Char('\b');
            break;
        case 'f':
            out += QLatin1Char('\f');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'u':
            out += QChar(text.mid(pos, 4).toUShort(nullptr, 16));
            pos = qMin(pos + 4, size);
            break;
        default:
            out += QLatin1Char(e);
            break;
        }
        run = pos;
    }
    flush();
    // In an unterminated string this moves pos beyond the size, which ends the caller's loop as
    // well.
    ++pos;
    return out;
}

}  // namespace

namespace NBJson {

bool repeatsKey(const QByteArray &text)
{
    struct Level
    {
        bool object;
        bool expectKey;
        QSet<QString> keys;
    };
    QVector<Level> levels;
    int pos = 0;
    while (pos < text.size()) {
        const char c = text.at(pos);
        if (c == '"') {
            const QString value = jsonString(text, pos);
            // A string where no key is expected is a value or an array element and is skipped.
            if (!levels.isEmpty() && levels.last().object && levels.last().expectKey) {
                Level &level = levels.last();
                if (level.keys.contains(value))
                    return true;
                level.keys.insert(value);
                level.expectKey = false;
            }
            continue;
        }
        if (c == '{')
            levels.append(Level{true, true, {}});
        else if (c == '[')
            levels.append(Level{false, false, {}});
        else if ((c == '}' || c == ']') && !levels.isEmpty())
            levels.removeLast();
        else if (c == ',' && !levels.isEmpty() && levels.last().object)
            levels.last().expectKey = true;
        ++pos;
    }
    return false;
}

QJsonDocument parse(const QByteArray &text, QString *error)
{
    // Before Qt sees it: see the header.
    if (repeatsKey(text)) {
        // error may be null, and it is left untouched on success.
        if (error)
            *error = QStringLiteral("a key is given twice in one object");
        return QJsonDocument();
    }
    QJsonParseError parse;
    QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("%1 at offset %2").arg(parse.errorString()).arg(parse.offset);
        return QJsonDocument();
    }
    return document;
}

}  // namespace NBJson
