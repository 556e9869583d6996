#pragma once
// Bounds on a form, judged on its text before a widget is built. Qt builds,
// lays out and paints a widget tree recursively: a form nested 10,000 deep
// holds the GUI thread for half a minute, one of 100,000 widgets side by
// side overflows the stack as it is painted. Rich text is laid out in time
// that doubles with each table nested in another (20 nested tables in a
// label, three hundred bytes, take minutes) and parsed in time that grows
// with the square of its nesting. So a form is refused, with the reason,
// when it nests XML elements or widgets deeper, or makes more objects,
// than any form a designer draws, when a text of it holds more or deeper
// markup than a label shows, or when an image it names is past the bounds
// of ImageLimits.
//
// The form loader judges every form before it loads it; the widget mirror
// judges the texts and style sheets a state diff sets. Stateless; GUI
// thread (texts are taken apart by a QTextDocument).

#include "imagelimits.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <ui_tools/tql_ui_tools_export.h>

class TQL_UI_TOOLS_EXPORT FormLimits
{
public:
    // XML elements within one another, widgets within one another, and
    // the widgets, layouts, spacers and actions of one form.
    static constexpr int MaxDepth = 256;
    static constexpr int MaxWidgetDepth = 64;
    static constexpr int MaxObjects = 10000;
    // Rich text: elements within one another, tables within one another,
    // and elements (tags) of one text and of all texts of one form.
    static constexpr int MaxMarkupDepth = 32;
    static constexpr int MaxTableDepth = 4;
    static constexpr int MaxMarkupTags = 2000;
    static constexpr int MaxFormMarkupTags = 20000;

    // True when the form text is within the bounds; otherwise false with
    // the reason in *why. Relative image paths are resolved against dir,
    // as the loader resolves them. A text that is no well-formed XML is
    // left to the loader, which refuses it.
    static bool check(const QByteArray &form, const QDir &dir, QString *why);
    // One text a form shows (a label's text, a style sheet): its markup
    // and its images. markupTags, when given, adds the text's tags to a
    // form's count.
    static bool checkText(const QString &text, const QDir &dir, ImageLimits::Tally *images, QString *why,
                          int *markupTags = nullptr);
};
