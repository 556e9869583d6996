#pragma once
// Markdown texts of the kinds the help documents use, one per feature of
// the renderer's option set: the markdown tests compare each against
// Discount's own command, and the fuzz harness of md2html starts from them.

#include <QByteArray>
#include <QList>
#include <QPair>

// (name, markdown)
inline QList<QPair<const char *, QByteArray>> markdownCases()
{
    return {
        {"heading", "# Help"},
        {"headings and paragraphs", "# Title\n\nFirst paragraph\nover two lines.\n\n## Section\n\nText.\n"},
        {"setext heading", "Overview\n========\n\nbody\n"},
        {"emphasis and code spans", "Some *emphasis*, **strong**, `code` and ~~struck~~ text.\n"},
        {"bare address", "See http://example.com/help?page=2 for more.\n"},
        {"angle address", "Mail <info@example.com> or <http://example.com>.\n"},
        {"link and image", "[Manual](manual.html \"The manual\") and ![icon](icons/a.png)\n"},
        {"reference link", "[the manual][m]\n\n[m]: http://example.com/manual\n"},
        {"fenced code", "```\nint main() { return 0 < 1; }\n```\n"},
        {"indented code", "Code:\n\n    x = 1;\n    y = 2;\n"},
        {"definition list", "Term\n: Meaning\n\nOther term\n: First meaning\n: Second meaning\n"},
        {"bullet list", "* one\n* two\n    * nested\n* three\n"},
        {"numbered list", "1. first\n2. second\n3. third\n"},
        {"block quote", "> quoted\n> text\n\nafter\n"},
        {"table", "| Key | Meaning |\n|-----|:-------:|\n| F1 | Help |\n| F5 | Start |\n"},
        {"html with dashes", "<my-box class=\"x\">inside</my-box>\n\n<div>block</div>\n"},
        {"utf-8", "# Überblick\n\nGrüße, ÷ × → ✓ 日本語 текст\n"},
        {"rule and escapes", "a \\* b\n\n---\n\n&copy; 1 < 2 & 3 > 2\n"},
    };
}
