#pragma once
// What the script editor's tests read beyond its interface: the ids of its
// colour rules, its highlighter, the widget enumerations it collected and
// the lists its scanner filled.

#include <designer_tools/script_edit.h>

#include <QMap>
#include <QTextDocument>

class ScriptEditTestAccess
{
public:
    static int rule(const ScriptEdit &e, const QString &name)
    {
        const QMap<QString, int> ids{{"blocks", e.blocksRule},       {"widgets", e.widgetsRule},
                                     {"variables", e.variablesRule}, {"plugins", e.pluginsRule},
                                     {"project", e.projectRule},     {"functions", e.functionsRule},
                                     {"globals", e.globalsRule},     {"classes", e.classesRule}};
        return ids.value(name, -1);
    }
    static ScriptHighlighter *highlighter(const ScriptEdit &e) { return e.highlighter; }
    static QStringList widgetEnumClasses(const ScriptEdit &e) { return e.widgetEnums.keys(); }
    static int widgetEnumCount(const ScriptEdit &e, const QString &className)
    {
        return e.widgetEnums.value(className).size();
    }
    static QList<QCodeEdit::ACEntry> variables(const ScriptEdit &e) { return e.docVariables; }
    static QList<QCodeEdit::ACEntry> functions(const ScriptEdit &e) { return e.docFunctions; }
    static QList<QCodeEdit::ACEntry> classes(const ScriptEdit &e) { return e.docClasses; }
    static QObject &project(ScriptEdit &e) { return e.project; }
};
