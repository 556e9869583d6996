// The script editor beside plain peers of the same run.
//
//   tql_bench_script_edit [--lines N] [--words W] [--blocks B] [--runs R] [--quick]
//
// The project: W project words (default 2,000): two fifths variables, two
// fifths block objects of the server data, one fifth form widgets; a
// script of N lines (default 5,000) of functions, declarations, strings,
// numbers and comments that uses them.
//   recolour   ScriptEdit::rehighlight of the whole script, then the layout
//              of every line; peer: the same document in a QPlainTextEdit
//              without highlighter, every line laid out again.
//   keystroke  one character typed into the middle of the script (the line
//              is coloured again and laid out); peer: the same in the
//              QPlainTextEdit.
//   parse      ScriptEdit::parse of the script with 10 included files of
//              N/10 lines on disk, colour rules and re-colouring included;
//              peer: the script engine expanding the same includes
//              (TQLScriptEngine::processScriptIncludes). And the scan of a
//              packed library: one include that is a single line of
//              200,000 characters.
//   complete   the completion pop-up for "Bl" at the top level with B block
//              objects (default 3,000) and 500 form widgets, and the
//              members of one block; peer: Qt's QCompleter over the same
//              names (unsorted model, any case), its pop-up shown.
// Figures: median and p99 of R runs (default 15), and the ratios of the
// medians.

#include <common/benchstats.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <designer_tools/script_edit.h>
#include <script_engine/tqlscriptengine.h>
#include <shared/tqruntime.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdio>
#include <memory>

namespace {

// Times one ScriptEdit against simpler peers doing comparable work and reports medians and their
// ratios. Words supplies the names from which script() builds the text, and main puts the block
// and widget names into the shared runtime before it calls the editor's set-up methods. The stages
// share one document and run in order: re-colouring and typing use the generated script, the parse
// stages replace that text with ones that have includes, and completion replaces both the text and
// the runtime's objects. Editor and peer are timed close together, with the preparation kept
// outside the clocks.
const QString Bench = QStringLiteral("script_edit");

// Works from nanoseconds so that short steps keep their fraction: 1,250,000 ns gives 1.25, where
// the timer's own elapsed() would give 1.
double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// Asking a layout for a block's rectangle makes it lay the block out if that is still to do, so
// the results are thrown away. Blocks already laid out cost little, which is why a caller that
// wants the full cost has to mark the document dirty first.
void layoutAll(QTextDocument *document)
{
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    auto *plain = qobject_cast<QPlainTextDocumentLayout *>(layout);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        plain ? plain->blockBoundingRect(block) : layout->blockBoundingRect(block);
}

// The names that a script can use, by kind. Each list needs at least one entry before any() is
// called, as the index is taken modulo the list's size.
struct Words
{
    QStringList variables, blocks, widgets;
    // Goes round the three kinds in turn and steps along a list once per round, wrapping at its
    // end. For i = 7, 7 % 3 = 1 picks blocks and 7 / 3 = 2 picks its third name.
    QString any(int i) const
    {
        const QStringList *lists[] = {&variables, &blocks, &widgets};
        const QStringList &list = *lists[i % 3];
        return list.at((i / 3) % list.size());
    }
};

// Builds the text in rounds of ten lines, with the round number in the declared names so that they
// differ within a script. The prefix keeps them apart between scripts: the main one declares m_f0,
// the first include l0_f0. The same arguments give the same text, so runs can be compared.
QString script(int lines, const Words &words, const QString &prefix)
{
    QStringList out;
    int i = 0;
    while (out.size() < lines) {
        const QString w = words.any(i);
        // The second name of a round is the first name of the next, so neighbouring rounds share a
        // word, and the two names in a round are of different kinds.
        const QString v = words.any(i + 1);
        out << QStringLiteral("// %1 follows %2").arg(w, v);
        out << QStringLiteral("function %1_f%2(a, b) {").arg(prefix).arg(i);
        out << QStringLiteral("    var x = %1 + 12.5 * a - 0x1F;").arg(w);
        out << QStringLiteral("    %1.on(\"level ${x}\", `t ${a.b[0] + 1}`);").arg(v);
        out << QStringLiteral("    if (x > b && %1 != null) { %2 = Math.max(x, b); }").arg(w, v);
        out << QStringLiteral("    /* %1 */ return TQL.getVariable('%2');").arg(v, w);
        out << QStringLiteral("}");
        out << QStringLiteral("var %1_g%2 = %3;").arg(prefix).arg(i).arg(i % 2 ? "[1, 2]" : "'s'");
        out << QStringLiteral("class %1_C%2 {}").arg(prefix).arg(i);
        out << QString();
        ++i;
    }
    // The last round may overshoot: for 15 lines two rounds make 20, and the cut falls inside the
    // second function, before its return and closing brace.
    out = out.mid(0, lines);
    return out.join(QLatin1Char('\n'));
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to be set before the QApplication is constructed, since that is when Qt picks its
    // platform plugin. With this one no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int lines = 5000, wordCount = 2000, blockCount = 3000, runs = 15;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            lines = 1000;
            wordCount = 400;
            blockCount = 600;
            runs = 3;
        } else if (args.at(i) == QLatin1String("--lines") && i + 1 < args.size()) {
            lines = qMax(10, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--words") && i + 1 < args.size()) {
            // Five is the smallest count that leaves no list of Words empty: 0 and 1 become
            // variables, 2 and 3 blocks, 4 a widget.
            wordCount = qMax(5, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--blocks") && i + 1 < args.size()) {
            blockCount = qMax(1, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            fprintf(
                stderr,
                "usage: tql_bench_script_edit [--lines N] [--words W] [--blocks B] [--runs R] [--quick]\n");
            return 2;
        }
    }
    ScratchHome home;
    QTemporaryDir work;
    // The temporary folder becomes the current one, so the relative names of the include files
    // written further down land there and go away with it.
    if (!home.apply() || !work.isValid() || !QDir::setCurrent(work.path())) {
        fprintf(stderr, "[bench] no folder to work in\n");
        return 1;
    }
    fprintf(stderr, "[bench] %s\n", qPrintable(benchMachine()));
    TQRuntime *runtime = TQRuntime::instance();

    // ---- Project words and the script.
    Words words;
    for (int i = 0; i < wordCount; ++i) {
        // The number in a name is the overall index, so each kind has gaps: the blocks are
        // Block_2, Block_3, Block_7 and so on. The default 2,000 words give 800 variables, 800
        // blocks and 400 widgets.
        if (i % 5 < 2)
            words.variables << QStringLiteral("var_%1").arg(i);
        else if (i % 5 < 4)
            words.blocks << QStringLiteral("Block_%1").arg(i);
        else
            words.widgets << QStringLiteral("widget_%1").arg(i);
    }
    for (const QString &block : qAsConst(words.blocks))
        runtime->serverData.root.addObject(block, TQL::Object());
    // Owns the labels as their parent, while the runtime's list holds plain pointers to them. That
    // list therefore has to be emptied before the form is destroyed.
    QWidget form;
    for (const QString &name : qAsConst(words.widgets)) {
        auto *label = new QLabel(&form);
        label->setObjectName(name);
        runtime->formObjects.append(label);
    }
    const QString text = script(lines, words, QStringLiteral("m"));

    ScriptEdit edit;
    edit.resize(1000, 800);
    edit.setVariables(words.variables);
    // This call and the next are given no names, unlike setVariables, so the runtime's blocks and
    // form objects have to be in place by now. Both are repeated when those objects are replaced
    // for the completion stage.
    edit.setBlockObjects();
    edit.updateACObjects();
    QTextDocument document;
    // A QTextDocument would otherwise make its rich text layout, while the peer QPlainTextEdit
    // uses the plain one; the two would then differ by more than the highlighting. The document
    // owns the layout.
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    ScriptEdit::setDocPath(&document, QStringLiteral("main.qs"));
    edit.setDocument(&document);
    document.setPlainText(text);
    // Done once before the clocks start, so that the first sample does not also carry the initial
    // layout.
    layoutAll(&document);

    QPlainTextEdit plain;
    plain.resize(1000, 800);
    // Same size, font and text as the editor, so that the lines to lay out are alike.
    plain.setFont(edit.editorFont());
    plain.setPlainText(text);
    layoutAll(plain.document());

    // ---- Re-colouring and a keystroke.
    QVector<double> recolour, colouring, relayout, keyEdit, keyPlain;
    QElapsedTimer clock;
    for (int r = 0; r < runs; ++r) {
        clock.start();
        edit.rehighlight();
        // An intermediate reading of a running clock: the colouring samples are a part of the
        // recolour samples, not an addition to them.
        const double colourOnly = ms(clock);
        layoutAll(&document);
        recolour << ms(clock);
        colouring << colourOnly;
        clock.start();
        // Drops the finished line layouts. Without this, layoutAll would find every block ready
        // and the peer's time would be close to nothing.
        plain.document()->markContentsDirty(0, plain.document()->characterCount());
        layoutAll(plain.document());
        relayout << ms(clock);
    }
    // Takes 200 samples whatever --runs says. They go over 50 neighbouring lines from the middle
    // on, four times each: with 5,000 lines, blocks 2,500 to 2,549.
    auto type = [](QTextDocument *doc, QVector<double> &samples) {
        QElapsedTimer clock;
        for (int k = 0; k < 200; ++k) {
            QTextCursor cursor(doc->findBlockByNumber(doc->blockCount() / 2 + k % 50));
            cursor.movePosition(QTextCursor::EndOfBlock);
            clock.start();
            cursor.insertText(QStringLiteral("x"));
            layoutAll(doc);
            samples << ms(clock);
            // Outside the timed part. Taking the character back keeps the lines from growing, so
            // each sample starts from the same text.
            cursor.deletePreviousChar();
        }
    };
    type(&document, keyEdit);
    type(plain.document(), keyPlain);

    // ---- The scan with 10 includes.
    QString includes;
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("lib_%1.qs").arg(i);
        if (!TestFiles::writeFile(name, script(lines / 10, words, QStringLiteral("l%1").arg(i)).toUtf8())) {
            fprintf(stderr, "[bench] can`t write %s\n", qPrintable(name));
            return 1;
        }
        includes += QStringLiteral("include(\"%1\")\n").arg(name);
    }
    document.setPlainText(includes + text);
    TQLScriptEngine engine;
    // The folder the include files were written to, so that the engine can find them by their bare
    // names.
    engine.scriptDirectory = QDir(work.path());
    QVector<double> parse, expand;
    int found = 0;
    for (int r = 0; r < runs; ++r) {
        clock.start();
        edit.parse();
        parse << ms(clock);
        clock.start();
        // The copy made by toPlainText is inside the timed part, so it counts towards the peer's
        // figure. The size of the last result is kept for the note in the report.
        found = engine.processScriptIncludes(document.toPlainText(), QStringLiteral("main.qs")).size();
        expand << ms(clock);
    }
    QString packed = QStringLiteral("var packed = 1;");
    // Each step adds 18 characters to the first 15, so the loop ends after 11,111 steps at 200,013
    // characters, still without a line break.
    while (packed.size() < 200000)
        packed += QStringLiteral(" p(x); q = [1, 2];");
    // A declaration on a second line, which a scan reaches only after the whole long one.
    packed += QStringLiteral("\nfunction last(a) {}");
    TestFiles::writeFile(QStringLiteral("packed.qs"), packed.toUtf8());
    document.setPlainText(QStringLiteral("include(\"packed.qs\")\nvar a = 1;"));
    QVector<double> parsePacked, expandPacked;
    for (int r = 0; r < runs; ++r) {
        clock.start();
        edit.parse();
        parsePacked << ms(clock);
        clock.start();
        engine.processScriptIncludes(document.toPlainText(), QStringLiteral("main.qs"));
        expandPacked << ms(clock);
    }

    // ---- Completion with many block objects.
    runtime->serverData.root = TQL::Object();
    QStringList names;
    for (int i = 0; i < blockCount; ++i) {
        // One property, event, command and child object for each block, so that every kind of
        // member is there to be listed.
        TQL::Object block;
        block.text = QStringLiteral("Block %1").arg(i);
        block.addProperty(QStringLiteral("address"), i);
        block.addEvent(QStringLiteral("on"), {QStringLiteral("level")}, TQL::Command());
        block.addCommand(QStringLiteral("changed"), {QStringLiteral("value")}, TQL::Command());
        block.addObject(QStringLiteral("State"), TQL::Object());
        runtime->serverData.root.addObject(QStringLiteral("Block_%1").arg(i), block);
        names << QStringLiteral("Block_%1").arg(i);
    }
    runtime->formObjects.clear();
    for (int i = 0; i < 500; ++i) {
        auto *label = new QLabel(&form);
        label->setObjectName(QStringLiteral("widget_%1").arg(i));
        runtime->formObjects.append(label);
        names << label->objectName();
    }
    edit.setBlockObjects();
    edit.updateACObjects();
    // The text ends in "Bl", so a cursor moved to the end stands right behind the prefix to
    // complete.
    document.setPlainText(QStringLiteral("var a = 1;\nBl"));
    edit.parse();
    // Adds what the editor offers at the top level beyond blocks and widgets, so that the peer
    // searches those names too. The check keeps names from entering twice.
    for (const QCodeEdit::ACGroup &group : edit.autoCompletitionList({}, QString()))
        for (const QCodeEdit::ACEntry &entry : group.second)
            if (!names.contains(entry.name))
                names << entry.name;
    edit.show();
    QCursor::setPos(0, 0);
    QLineEdit line;
    line.show();
    QStringListModel model(names);
    QCompleter completer(&model);
    // The names stand in the order they were made, with Block_10 after Block_9, so the completer
    // must not assume a sorted list and search it by halves.
    completer.setModelSorting(QCompleter::UnsortedModel);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    // The completer is not installed in the line edit, so it has to be told which widget its
    // pop-up belongs to.
    completer.setWidget(&line);
    QVector<double> popup, members, peerPopup;
    int offered = 0, peerOffered = 0;
    for (int r = 0; r < runs; ++r) {
        edit.textEdit()->moveCursor(QTextCursor::End);
        clock.start();
        edit.showCompletion();
        popup << ms(clock);
        // Set afresh in each run, then raised by the number of groups below; after the loop it
        // describes the last run.
        offered = edit.isCompletionVisible() ? 1 : 0;
        edit.hideCompletion();
        clock.start();
        const QList<QCodeEdit::ACGroup> answer =
            edit.autoCompletitionList({QStringLiteral("Block_1234")}, QString());
        members << ms(clock);
        offered += answer.size();

        // A new engine each run: the completer keeps what it filtered.
        completer.setCaseSensitivity(Qt::CaseSensitive);
        // Setting the value a completer already has changes nothing, so it takes a switch away and
        // back to discard the earlier matches. The comparison is case-insensitive again before the
        // clock starts.
        completer.setCaseSensitivity(Qt::CaseInsensitive);
        clock.start();
        completer.setCompletionPrefix(QStringLiteral("Bl"));
        completer.complete();
        // Read before the clock is stopped: counting makes the completer match the whole list,
        // where it could otherwise stop once it has enough rows to show.
        peerOffered = completer.completionCount();
        peerPopup << ms(clock);
        completer.popup()->hide();
    }

    const QString size = QStringLiteral("%1 lines, %2 words").arg(lines).arg(wordCount);
    const BenchStats rc = benchStats(recolour), rl = benchStats(relayout);
    const BenchStats ke = benchStats(keyEdit), kp = benchStats(keyPlain);
    const BenchStats pa = benchStats(parse), ex = benchStats(expand);
    const BenchStats pp = benchStats(parsePacked), ep = benchStats(expandPacked);
    const BenchStats po = benchStats(popup), me = benchStats(members), pq = benchStats(peerPopup);
    benchResult(Bench, QStringLiteral("recolour and lay out, ") + size, rc, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("of it the colouring alone"), benchStats(colouring),
                QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("plain text editor: lay out again"), rl, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("keystroke in the middle"), ke, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("plain text editor: keystroke"), kp, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("parse with 10 includes of %1 lines").arg(lines / 10), pa,
                QStringLiteral("ms"), QStringLiteral("%1 characters expanded").arg(found));
    benchResult(Bench, QStringLiteral("script engine: expand the 10 includes"), ex, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("parse a 200 kB one-line include"), pp, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("script engine: expand it"), ep, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("pop-up for \"Bl\", %1 blocks, 500 widgets").arg(blockCount), po,
                QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("members of one block"), me, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("QCompleter pop-up for \"Bl\", %1 names").arg(names.size()), pq,
                QStringLiteral("ms"), QStringLiteral("%1 offered").arg(peerOffered));
    // A ratio above 1 means that the editor takes longer than its peer: medians of 30 ms and 10 ms
    // give 3.
    benchValue(Bench, QStringLiteral("recolour / plain lay-out"), rc.median / rl.median, QStringLiteral("x"));
    benchValue(Bench, QStringLiteral("keystroke / plain keystroke"), ke.median / kp.median,
               QStringLiteral("x"));
    benchValue(Bench, QStringLiteral("parse / include expansion"), pa.median / ex.median,
               QStringLiteral("x"));
    benchValue(Bench, QStringLiteral("packed parse / its expansion"), pp.median / ep.median,
               QStringLiteral("x"));
    benchValue(Bench, QStringLiteral("pop-up / QCompleter pop-up"), po.median / pq.median,
               QStringLiteral("x"));
    // The labels are deleted with the form when main returns, so the runtime must not keep
    // pointers to them.
    runtime->formObjects.clear();
    // Fails when the last run showed no pop-up and listed no groups, as the completion times would
    // then stand for no work.
    return offered > 0 ? 0 : 1;
}
