#include "md2html.h"

extern "C" {
#include <mkdio.h>
}

#include <QDebug>

#include <cstring>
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
const char PageHead[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html>\n"
    "<head>\n"
    "<meta name=\"qrichtext\" content=\"1\" />\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n";

const char TableStyle[] = "table { margin: 5px; background-color: #cccccc; }"
                          "table tr { background-color: white; }"
                          "table td { vertical-align: middle; padding: 5px;}"
                          "table th { padding: 5px; };";

struct DocumentDeleter
{
    void operator()(MMIOT *document) const { mkd_cleanup(document); }
};
using Document = std::unique_ptr<MMIOT, DocumentDeleter>;

// The text of the first rendered line between its first ">" and the next
// "<": the heading's text for "<h1>Help</h1>", the first source line of a
// paragraph written over several lines. Taken from the UTF-8 bytes: the
// three marks are ASCII and never part of a longer character.
QByteArray titleOf(const char *body, int size)
{
    const char *end = static_cast<const char *>(memchr(body, '\n', size_t(size)));
    QByteArray line(body, end ? int(end - body) : size);
    const int open = line.indexOf('>');
    if (open >= 0)
        line.remove(0, open + 1);
    const int close = line.indexOf('<');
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

    // The page is put together in UTF-8 and decoded once: the body is most
    // of it.
    const QByteArray title = titleOf(text, size);
    QByteArray page;
    page.reserve(int(sizeof(PageHead)) + title.size() + int(sizeof(TableStyle)) + size + 80);
    page += PageHead;
    page += "<title>" + title + "</title>\n";
    page += "<style>";
    page += TableStyle;
    page += "</style>\n</head>\n<body>\n";
    page.append(text, size);
    page += "</body>\n</html>\n";
    return QString::fromUtf8(page.constData(), page.size());
}
