/*
 * Judges a form, or one text, against fixed bounds without building a widget. check() streams
 * through the XML, counts open elements, widgets and objects, and gathers the text of strings and
 * image paths; when such an element closes, a string goes to checkText() and a path to the image
 * tally. checkText() measures a text both as HTML and as Markdown, then has the tally judge its
 * images. One tally and one tag count last for a whole check(), so the texts of a form add up. The
 * first bound passed ends the work, with the reason in *why.
 */
#include "formlimits.h"

#include <QCoreApplication>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FormLimits", text);
}

// What Qt's form builder makes an object of.
bool makesObject(const QStringRef &name)
{
    return name == QLatin1String("widget") || name == QLatin1String("layout")
           || name == QLatin1String("spacer") || name == QLatin1String("action")
           || name == QLatin1String("actiongroup");
}

bool isIconState(const QStringRef &name)
{
    static const char *const states[] = {"normaloff", "normalon", "disabledoff", "disabledon",
                                         "activeoff", "activeon", "selectedoff", "selectedon"};
    return std::any_of(std::begin(states), std::end(states),
                       [&](const char *state) { return name == QLatin1String(state); });
}

// The elements whose text the check reads: image paths and strings.
bool keepsText(const QStringRef &name)
{
    return name == QLatin1String("string") || name == QLatin1String("pixmap")
           || name == QLatin1String("iconset") || isIconState(name);
}

bool isVoidElement(const QString &name)
{
    static const char *const names[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char *n) { return name == QLatin1String(n); });
}

// tags counts opening tags, or table bars for Markdown. The two depths are the greatest nesting
// met, not the nesting at the end.
struct MarkupShape
{
    int tags = 0;
    int depth = 0;
    int tableDepth = 0;
};

// The shape of a text's markup, read with HTML's leniency: elements that
// close themselves (a paragraph, a list item or a table cell opened where
// one is open) close, void elements never open, a closing tag closes what
// it names and everything opened inside. Stops counting once a bound is
// passed, so the open elements stay few.
MarkupShape markupShape(const QString &text)
{
    MarkupShape shape;
    QVector<QString> open;
    const int n = text.size();
    auto skipSpace = [&](int at) {
        while (at < n && text.at(at).isSpace())
            ++at;
        return at;
    };
    auto tables = [&] { return int(std::count(open.cbegin(), open.cend(), QStringLiteral("table"))); };
    // Each pass leaves i on the last character it consumed, so a '<' inside a comment or a quoted
    // attribute does not start a tag of its own.
    for (int i = text.indexOf(QLatin1Char('<')); i >= 0 && i < n; i = text.indexOf(QLatin1Char('<'), i + 1)) {
        int at = skipSpace(i + 1);
        if (at < n && text.at(at) == QLatin1Char('!')) {
            // A comment ends at "-->" and not at the first '>', so "<!-- a > b -->" is skipped as
            // a whole.
            const bool comment = text.midRef(at, 3) == QLatin1String("!--");
            const int end =
                comment ? text.indexOf(QLatin1String("-->"), at + 3) : text.indexOf(QLatin1Char('>'), at);
            if (end < 0)
                break;
            i = end;
            continue;
        }
        const bool closing = at < n && text.at(at) == QLatin1Char('/');
        if (closing)
            at = skipSpace(at + 1);
        int word = at;
        while (word < n && text.at(word).isLetterOrNumber())
            ++word;
        // A '<' without a name after it, as in "a <= b", is plain text.
        if (word == at)
            continue;
        const QString name = text.mid(at, word - at).toLower();
        // The end of the tag; quoted attribute values may hold '>'.
        QChar quote;
        int end = word;
        // If the tag has no closing '>', end stops at n: the tag still counts, and the outer loop
        // finds nothing further.
        for (; end < n; ++end) {
            const QChar c = text.at(end);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
        }
        const bool selfClosed = end < n && end > word && text.at(end - 1) == QLatin1Char('/');
        i = end;
        if (closing) {
            // Searched from the innermost element outwards: with table, tr and td open, "</table>"
            // removes all three. A closing tag that matches no open element changes nothing.
            for (int k = open.size() - 1; k >= 0; --k) {
                if (open.at(k) == name) {
                    open.resize(k);
                    break;
                }
            }
            continue;
        }
        ++shape.tags;
        if (isVoidElement(name) || selfClosed)
            continue;
        // Looks at the innermost element alone. A "p" opened in a "div" that itself stands in a
        // "p" therefore nests, and the outer one stays open.
        auto closeTop = [&](std::initializer_list<const char *> names) {
            if (!open.isEmpty() && std::any_of(names.begin(), names.end(), [&](const char *x) {
                    return open.last() == QLatin1String(x);
                }))
                open.removeLast();
        };
        if (name == QLatin1String("p") || name == QLatin1String("li") || name == QLatin1String("option"))
            closeTop({name == QLatin1String("p") ? "p" : name == QLatin1String("li") ? "li" : "option"});
        else if (name == QLatin1String("td") || name == QLatin1String("th"))
            closeTop({"td", "th"});
        else if (name == QLatin1String("dt") || name == QLatin1String("dd"))
            closeTop({"dt", "dd"});
        else if (name == QLatin1String("tr")) {
            // The cell has to go first, since closeTop() sees only the last element. With table,
            // tr and td open, a new "<tr>" removes td, then tr, and is appended as the second open
            // element, so a long table grows no deeper with its rows.
            closeTop({"td", "th"});
            closeTop({"tr"});
        }
        open.append(name);
        shape.depth = qMax(shape.depth, open.size());
        shape.tableDepth = qMax(shape.tableDepth, tables());
        // Tested after the element was counted, so the returned shape is already past the bound
        // and checkText() refuses it. Stopping here keeps at most 33 names in open, which keeps
        // the recount in tables() cheap.
        if (shape.depth > FormLimits::MaxMarkupDepth || shape.tableDepth > FormLimits::MaxTableDepth
            || shape.tags > FormLimits::MaxMarkupTags)
            break;
    }
    return shape;
}

// The shape of a text read as Markdown (a label may be told to): its
// table cells (the bars of the lines of a table, which Qt builds and lays
// out as slowly as the cells of rich text) and how deep its list items
// are indented. A text without a table's delimiter row has no table.
MarkupShape markdownShape(const QString &text)
{
    MarkupShape shape;
    if (!text.contains(QLatin1Char('-')))
        return shape;
    int bars = 0;
    bool table = false;
    for (const QStringRef &line : text.splitRef(QLatin1Char('\n'))) {
        int indent = 0;
        int at = 0;
        for (; at < line.size() && (line.at(at) == QLatin1Char(' ') || line.at(at) == QLatin1Char('\t'));
             ++at)
            indent += line.at(at) == QLatin1Char('\t') ? 4 : 1;
        // Two columns of indent make one level, and a tab counts as four: "- x" after six spaces
        // has depth 6 / 2 + 1 = 4, after one tab 3. With MaxMarkupDepth at 32, an indent of 64
        // columns is the first to be refused.
        if (at < line.size() && QStringLiteral("-*+").contains(line.at(at)))
            shape.depth = qMax(shape.depth, indent / 2 + 1);
        const int lineBars = line.count(QLatin1Char('|'));
        if (lineBars == 0)
            continue;
        bars += lineBars;
        // A delimiter row leaves nothing but dashes and spaces once bars and colons are gone: "|
        // :--- | ---: |" becomes "---  ---", six dashes and two spaces in eight characters. A row
        // of bars alone leaves an empty string and does not count as one.
        const QString cells = line.toString().remove(QLatin1Char('|')).remove(QLatin1Char(':')).trimmed();
        if (!cells.isEmpty() && cells.count(QLatin1Char('-')) + cells.count(QLatin1Char(' ')) == cells.size())
            table = true;
    }
    // One delimiter row anywhere makes the bars of every line count, also those of lines before
    // it; without one, bars are ordinary text.
    shape.tags = table ? bars : 0;
    return shape;
}

}  // namespace

// images and why must point to objects, since both are used without a test. Without markupTags,
// the bounds on the single text still apply, but nothing is added to a form's count.
bool FormLimits::checkText(const QString &text, const QDir &dir, ImageLimits::Tally *images, QString *why,
                           int *markupTags)
{
    if (text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('-'))) {
        const MarkupShape html = markupShape(text);
        const MarkupShape markdown = markdownShape(text);
        MarkupShape shape;
        // A text is shown either as HTML or as Markdown, so the larger value of the two readings
        // counts, not their sum.
        shape.tags = qMax(html.tags, markdown.tags);
        shape.depth = qMax(html.depth, markdown.depth);
        shape.tableDepth = html.tableDepth;
        if (shape.tags > MaxMarkupTags) {
            *why = tr("a text holds more than %1 markup elements").arg(MaxMarkupTags);
            return false;
        }
        if (shape.depth > MaxMarkupDepth) {
            *why = tr("a text nests markup elements more than %1 deep").arg(MaxMarkupDepth);
            return false;
        }
        if (shape.tableDepth > MaxTableDepth) {
            *why = tr("a text nests tables more than %1 deep").arg(MaxTableDepth);
            return false;
        }
        // Ten texts of 2,000 tags each reach exactly 20,000 and pass; an eleventh makes it 22,000
        // and the form is refused, though each text is within its own bound.
        if (markupTags) {
            *markupTags += shape.tags;
            if (*markupTags > MaxFormMarkupTags) {
                *why = tr("the texts hold more than %1 markup elements in all").arg(MaxFormMarkupTags);
                return false;
            }
        }
    }
    // Also reached by a text without '<' or '-', because a style sheet can name an image without
    // either.
    return images->addText(text, dir, why);
}

bool FormLimits::check(const QByteArray &form, const QDir &dir, QString *why)
{
    // One entry per element open at the moment. The flags are kept from the start tag so that the
    // end tag undoes and judges exactly what the start tag began.
    struct Open
    {
        bool widget = false;
        bool keepsText = false;
        QString text;
    };
    QXmlStreamReader xml(form);
    QVector<Open> open;
    int widgetDepth = 0;
    int objects = 0;
    int markupTags = 0;
    ImageLimits::Tally images;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Tested before the element is appended: 256 open elements are allowed, and the 257th
            // within them is refused.
            if (open.size() >= MaxDepth) {
                *why = tr("the form nests elements more than %1 deep").arg(MaxDepth);
                return false;
            }
            Open element;
            element.widget = xml.name() == QLatin1String("widget");
            element.keepsText = keepsText(xml.name());
            // The increment sits behind the &&, so other elements leave the count alone; the end
            // tag takes it back through element.widget.
            if (element.widget && ++widgetDepth > MaxWidgetDepth) {
                *why = tr("the form nests widgets more than %1 deep").arg(MaxWidgetDepth);
                return false;
            }
            if (makesObject(xml.name()) && ++objects > MaxObjects) {
                *why = tr("the form has more than %1 widgets, layouts and actions").arg(MaxObjects);
                return false;
            }
            open.append(element);
            break;
        }
        case QXmlStreamReader::Characters:
            // The reader may deliver one text in several pieces, so they are appended. Each piece
            // belongs to the innermost element, which keeps the path of an icon state apart from
            // the text of the iconset around it.
            if (!open.isEmpty() && open.last().keepsText)
                open.last().text += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            if (open.isEmpty())
                break;
            const Open element = open.takeLast();
            if (element.widget)
                --widgetDepth;
            if (!element.keepsText)
                break;
            // What is not a string here is an image path. An iconset that holds just state
            // elements has only white space of its own, which addReference() trims to nothing and
            // accepts.
            const bool judged = xml.name() == QLatin1String("string")
                                    ? checkText(element.text, dir, &images, why, &markupTags)
                                    : images.addReference(element.text, dir, why);
            if (!judged)
                return false;
            break;
        }
        default:
            break;
        }
    }
    return true;
}
