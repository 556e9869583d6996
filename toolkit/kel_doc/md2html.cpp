#include "md2html.h"

extern "C" {
#include <mkdio.h>
}

#include <QDebug>

#include <memory>
#include <mutex>

namespace {

// Autolinks, extra-style definition lists ("Term" then ": Meaning"), fenced
// code and GitHub-style element names; every other option at Discount's
// default. The help documents are written for exactly this set.
constexpr mkd_flag_t RenderFlags = MKD_AUTOLINK | MKD_DLEXTRA | MKD_FENCEDCODE | MKD_GITHUBTAGS;
static_assert(RenderFlags == 0x0B004000, "the help documents are written for these Discount options");

// Qt's rich-text head: the document type of HTML 4.0 Strict and the two
// meta elements Qt writes itself, so the page reads like Qt's own.
const QString PageHead = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html>\n"
    "<head>\n"
    "<meta name=\"qrichtext\" content=\"1\" />\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n");

const QString TableStyle = QStringLiteral("table { margin: 5px; background-color: #cccccc; }"
                                          "table tr { background-color: white; }"
                                          "table td { vertical-align: middle; padding: 5px;}"
                                          "table th { padding: 5px; };");

struct DocumentDeleter
{
    void operator()(MMIOT *document) const { mkd_cleanup(document); }
};
using Document = std::unique_ptr<MMIOT, DocumentDeleter>;

// The text of the first rendered line between its first ">" and the next
// "<": the heading's text for "<h1>Help</h1>", the first source line of a
// paragraph written over several lines.
QString titleOf(const QString &body)
{
    QString line = body.left(body.indexOf(QLatin1Char('\n')));
    const int open = line.indexOf(QLatin1Char('>'));
    if (open >= 0)
        line.remove(0, open + 1);
    const int close = line.indexOf(QLatin1Char('<'));
    return close >= 0 ? line.left(close) : line;
}

}  // namespace

QString md2html(const QByteArray &markdown)
{
    if (markdown.isEmpty())
        return QString();
    static std::once_flag setUp;
    std::call_once(setUp, [] { mkd_initialize(); });

    // The document is freed on every way out, the body copied before.
    const Document document(mkd_string(markdown.constData(), markdown.size(), 0));
    if (!document) {
        qWarning().noquote() << "[md2html] Discount made no document of" << markdown.size() << "bytes";
        return QString();
    }
    if (!mkd_compile(document.get(), RenderFlags)) {
        qWarning().noquote() << "[md2html] Discount could not compile" << markdown.size() << "bytes";
        return QString();
    }
    char *text = nullptr;
    const int size = mkd_document(document.get(), &text);
    if (size <= 0 || !text)
        return QString();
    const QString body = QString::fromUtf8(text, size);

    const QString title = titleOf(body);
    QString page;
    page.reserve(PageHead.size() + title.size() + TableStyle.size() + body.size() + 80);
    page += PageHead;
    page += QLatin1String("<title>") + title + QLatin1String("</title>\n");
    page += QLatin1String("<style>") + TableStyle + QLatin1String("</style>\n");
    page += QLatin1String("</head>\n<body>\n");
    page += body;
    page += QLatin1String("</body>\n</html>\n");
    return page;
}
