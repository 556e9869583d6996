#pragma once
// Markdown to a complete HTML page for Qt's rich-text views (the system
// designer's help window). Discount renders the body with autolinks,
// extra-style definition lists, fenced code and dashes or underscores in
// element names; the page adds a fixed head, a title taken from the first
// rendered line and a table style.
//
// Threads: Discount's one-time set-up runs once per process, whichever
// thread gets there first; the rendering itself is Discount's and is not
// made for concurrent use, so call md2html from one thread at a time (the
// help window calls it from the GUI thread).

#include <kel_doc/kel_doc_export.h>

#include <QByteArray>
#include <QString>

// The HTML page of the markdown text (taken as UTF-8), or an empty string
// when there is nothing to show: an empty text, or one Discount renders to
// nothing.
KEL_DOC_EXPORT QString md2html(const QByteArray &markdown);
