// Script text as the script editor reads it: the scanner (functions,
// top-level variables, classes, include lines) and the highlighter, over
// arbitrary text. One input is up to three scripts separated by the byte
// 0x1e: the shown one, an open document "a.qs" (what the script tabs hand
// over for that path) and a file "b.qs" in the working folder, so include
// lines between them, cycles included, are followed the way the editor
// follows them. Completion then answers for the end of the shown script,
// from the names the scan found.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <designer_tools/script_edit.h>
#include <designer_tools/script_highlighter.h>

#include <QTextBlock>
#include <QTextDocument>

namespace {

struct Editor
{
    Editor()
    {
        ScriptEdit::setDocPath(&shown, QStringLiteral("main.qs"));
        ScriptEdit::setDocPath(&open, QStringLiteral("a.qs"));
        edit.setDocument(&shown);
        edit.setVariables({QStringLiteral("level"), QStringLiteral("a.b")});
        QObject::connect(
            &edit, &ScriptEdit::requestDocByPath, &edit,
            [this](const QString &path, QTextDocument **ret) {
                if (path == ScriptEdit::docPath(&open))
                    *ret = &open;
                else if (path == ScriptEdit::docPath(&shown))
                    *ret = &shown;
            },
            Qt::DirectConnection);
    }

    ScriptEdit edit;
    QTextDocument shown;
    QTextDocument open;
    ScriptHighlighter highlighter{static_cast<QTextDocument *>(nullptr)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Editor *e = new Editor;
    // Includes are looked up from the working folder: the private one while
    // the input runs, libFuzzer's own between inputs.
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(TqlFuzz::scratchDir()))
        qFatal("no working folder");
    const QList<QByteArray> parts = TqlFuzz::bytes(data, size).split('\x1e');
    const QString main = QString::fromUtf8(parts.value(0));
    e->shown.setPlainText(main);
    e->open.setPlainText(QString::fromUtf8(parts.value(1)));
    TqlFuzz::inputFile(parts.value(2), QStringLiteral("b.qs"));

    e->edit.parse();
    e->edit.rehighlight();

    // The open document coloured by a highlighter of its own.
    e->highlighter.setDocument(&e->open);
    e->highlighter.rehighlight();
    e->highlighter.setDocument(nullptr);

    QString written;
    const QStringList scope = QCodeEdit::splitScope(main.section(QLatin1Char('\n'), -1), &written);
    const QList<QCodeEdit::ACGroup> answer = e->edit.autoCompletitionList(scope, written);
    for (const QCodeEdit::ACGroup &group : answer)
        for (const QCodeEdit::ACEntry &entry : group.second)
            if (entry.pos >= 0 && entry.path.isEmpty() && entry.name != QLatin1String("include(\"file\")"))
                abort();  // a scanned entry always names its document
    // The text view's update requests, as the event loop would deliver them
    // (timers are left alone: the editor's own parse timer never fires).
    QCoreApplication::sendPostedEvents();
    QDir::setCurrent(previous);
    return 0;
}
