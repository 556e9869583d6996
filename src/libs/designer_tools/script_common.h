#pragma once
// The fixed completion tables of the script editor: the language's keywords,
// the server script's global functions, the built-in object types, the
// global namespace objects, and the members of Math, Number and of string,
// array, boolean and number values. Every call builds a new list in table
// order; nothing is kept between calls.
//
// Entries of the language's own names link to outside documentation: a
// JavaScript reference under hrefRoot() and, for keywords, a tutorial under
// tutorialRoot(). Both are per-user settings ("href_root" and
// "tutorial_root" in the settings of organisation "TQL", application
// "ScriptEditor"), read whenever a table is built; without them the
// defaults below apply. Hints are translated in the context "QObject".

#include <designer_tools/tql_designer_tools_export.h>
#include <kel/qcodeedit.h>

#include <QList>
#include <QString>

class TQL_DESIGNER_TOOLS_EXPORT ScriptCommon
{
public:
    using Entries = QList<QCodeEdit::ACEntry>;
    using Groups = QList<QCodeEdit::ACGroup>;

    static const char DefaultHrefRoot[];
    static const char DefaultTutorialRoot[];

    // The reference root (ends with "/"): object pages are its name
    // followed by the object ("Math"), member pages the object, "/" and the
    // member ("Math/abs").
    static QString hrefRoot();
    static QString tutorialRoot();

    // "include("file")": the name of the function table's first entry, the
    // only entry that is a link (pos 0), which the editor follows to the
    // included file.
    static QString includeACName();

    // The language and the script interface.
    static Entries acKeywords();    // 29, group "Keywords"
    static Entries acFunctions();   // 17, group "Functions"
    static Entries acObjects();     // 11, group "Keywords" after the keywords
    static Entries acNamespaces();  // 6, group "Namespaces"

    // Members of Math and Number.
    static Entries acMathConst();    // 8
    static Entries acMathFunc();     // 18
    static Entries acNumberConst();  // 8
    static Entries acNumberFunc();   // 6

    // Members of values: "Properties" (9) before "Functions" (10).
    static Groups aclString();   // 1 + 26
    static Groups aclArray();    // 1 + 28
    static Groups aclBoolean();  // 1
    static Groups aclNumber();   // 5
};
