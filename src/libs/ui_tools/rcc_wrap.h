#pragma once
// Compiling a form's icons into a binary resource package. Qt's resource
// compiler is run as the program "rcc" (its library is not installed), with
// an argument list and no shell, so file names are never read as commands.
// The form-side half, rewriting a form copy's icon paths and writing the
// collection file, is TQLUiLoader::prepareUI.

#include <QString>
#include <ui_tools/tql_ui_tools_export.h>

// Compiles the resource collection file qrcFile into the binary resource
// package outputFile (format version 2, zlib compression, which every Qt 5
// build can read), with initName as the package's initialisation name.
// True when rcc reported success and the package exists; on failure the
// error is logged and no package (not even a partial one) is left behind.
TQL_UI_TOOLS_EXPORT bool makeRcc(const QString &initName, const QString &qrcFile, const QString &outputFile);

// The resource compiler program: the one of the Qt installation, else the
// first "rcc" on the search path; empty when there is none.
TQL_UI_TOOLS_EXPORT QString rccProgram();
