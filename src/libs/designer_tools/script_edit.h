#pragma once
// The JavaScript editor of the server project designer: a code editor that
// shows one script document at a time, colours it (ScriptHighlighter, one
// for every document it shows), completes the script interface, the
// language and the open project's names, and leads from a name to the
// place that defines it, across the scripts a script includes.
//
// Script documents carry two dynamic properties, "_path" (the file path as
// the host gives it; compared as plain text) and "_title" (the file's base
// name), read and written through docPath, docTitle and setDocPath.
//
// Word lists follow the open project through the setters below; each
// rebuilds a colour rule of its own in the highlighter. Names that come
// from the project (variables, plug-ins, blocks, widgets, the scanned
// script names) are escaped before they become patterns, so a name that
// holds a "." or a bracket colours that name and nothing else. The editor
// reads the runtime (form widgets, server data, device connection) only
// when a setter, the scanner or completion runs.
//
// The scanner (parse, called by the code editor after the text rested)
// lists the functions, top-level variables and classes of the shown
// document and of every script it includes: a document the host has open
// (asked through requestDocByPath, which must be connected directly) wins
// over its file; other files are looked up with findFile and read only
// when they are regular files of at most MaxIncludeBytes. Each document is
// scanned once per run (include cycles end), at most MaxDocuments of them.
//
// GUI thread only.

#include "script_highlighter.h"
#include <designer_tools/tql_designer_tools_export.h>
#include <kel/qcodeedit.h>
#include <shared/tqlobject.h>

#include <QList>
#include <QMap>
#include <QMetaEnum>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>

class QMetaObject;
class QTextDocument;

class TQL_DESIGNER_TOOLS_EXPORT ScriptEdit : public QCodeEdit
{
    Q_OBJECT

public:
    // Completion groups.
    enum GroupId {
        KeywordsGroup = 0,
        WidgetsGroup = 1,
        ClassesGroup = 2,
        GlobalVariablesGroup = 3,
        LocalVariablesGroup = 4,  // registered only
        ProjectVariablesGroup = 5,
        ConstantsGroup = 6,
        BlocksGroup = 7,
        NamespacesGroup = 8,
        PropertiesGroup = 9,
        FunctionsGroup = 10,
        SignalsGroup = 11,
        ConnectionGroup = 12,
        ProjectGroup = 13,
        QtNamespaceGroup = 14,
        PluginObjectsGroup = 15,
    };

    static constexpr qint64 MaxIncludeBytes = 4 * 1024 * 1024;
    static constexpr int MaxDocuments = 100;

    explicit ScriptEdit(QWidget *parent = nullptr);
    ~ScriptEdit() override;

    // The sixteen groups with their names, class types and icons (the
    // images of this library's resources), for any code editor of scripts.
    static void registerGroups(QCodeEdit *edit);

    static QString docPath(const QTextDocument *document);
    static QString docTitle(const QTextDocument *document);
    static void setDocPath(QTextDocument *document, const QString &path);

    // Re-colours the shown document.
    void rehighlight();

    // Word lists of the project.
    void setVariables(const QStringList &names);
    // The classes scripts may create (the script engine's creatableObjects).
    void setCreatableObjects(const QList<const QMetaObject *> &types);
    // Colours the names of plugins.
    void updateACPlugins();
    // Colours the block objects of the runtime's server data.
    void setBlockObjects();
    // Per script plug-in name, its object description with the directions
    // as in server data (Output: a command, Input: an event).
    void setPlugins(const QMap<QString, TQL::Object> &objects);
    // Rebuilds the widget names, the widget classes' enumerations and the
    // project object from the runtime's form widgets and server data.
    void updateACObjects();

    // QCodeEdit's hooks.
    QList<ACGroup> autoCompletitionList(const QStringList &scope, const QString &written) const override;
    void parse() override;
    void documentUnset() override;
    void documentChanged(QTextDocument *document) override;
    void linkClicked(const ACEntry &entry) override;
    bool linkValidate(const ACEntry &entry) override;

    // Completion parts: the matching entries of each group (groups left
    // empty are dropped), and the members of a meta-object as slots (10),
    // signals (11), properties (9) and enumeration keys (6).
    QList<ACGroup> compFromBuiltin(const QList<ACGroup> &groups, const QString &written) const;
    QList<ACGroup> compFromMeta(const QMetaObject &meta, const QString &written) const;

    // The shown form's root widget ("ui"); null when no form is shown.
    QPointer<QWidget> form;
    // Script plug-in objects (TQPluginBase of kind script), in the plug-in
    // loader's order; not owned. Call updateACPlugins after changing them.
    QList<QPointer<QObject>> plugins;

signals:
    // The host sets *ret to its open document of that path, or leaves it
    // null. Must be connected directly.
    void requestDocByPath(QString path, QTextDocument **ret);
    // Show the document of path; put the cursor at pos unless it is -1.
    void gotoDoc(QString path, int pos);

private:
    friend class ScriptEditTestAccess;

    void replaceRule(int &id, const QStringList &words, const QColor &colour, const QTextCharFormat &format);
    QList<ACGroup> topLevel(const QString &written) const;
    bool oneWord(const QString &word, const QString &written, QList<ACGroup> &out) const;
    void firstWord(const QStringList &scope, const QString &written, QList<ACGroup> &out) const;
    void walk(const QStringList &scope, const QString &written, QList<ACGroup> &out) const;
    void objectStep(const QObject *object, const QMetaObject *meta, const QString &written,
                    QList<ACGroup> &out) const;

    // Scanner.
    void parseDocument(const QTextDocument *document);
    bool readInclude(const QString &path, QString *text) const;
    QList<ACEntry> findFunctions(const QString &text, const QString &path) const;
    QList<ACEntry> findClasses(const QString &text, const QString &path) const;
    // complete is false when the brace split gave up (a pattern limit).
    QList<ACEntry> findVariables(const QString &text, const QString &path, bool *complete) const;

    QStringList variables;
    ScriptHighlighter *highlighter;
    int blocksRule = 0;
    int widgetsRule = 0;
    int variablesRule = 0;
    int pluginsRule = 0;
    int projectRule = 0;
    int functionsRule = 0;
    int globalsRule = 0;
    int classesRule = 0;
    QObject project;
    QSet<QString> parsedPaths;
    QList<ACEntry> builtinKeywords;
    QList<ACEntry> builtinFunctions;
    QList<ACEntry> builtinObjects;
    QList<ACEntry> numberFunctions;
    QList<ACEntry> numberConstants;
    QList<ACEntry> builtinNamespaces;
    QList<ACEntry> mathFunctions;
    QList<ACEntry> mathConstants;
    QList<ACEntry> jsonMembers;
    QList<ACEntry> docVariables;
    QList<ACEntry> docFunctions;
    QList<ACEntry> docClasses;
    QMap<QString, QList<ACGroup>> classMembers;
    QList<const QMetaObject *> creatableTypes;
    QMap<QString, TQL::Object> pluginObjects;
    QMap<QString, QList<QMetaEnum>> widgetEnums;
    // Files read in the current scan, by canonical path: one file reached
    // under two path texts (or through a link) is read once.
    QSet<QString> parsedFiles;
    int parsedDocuments = 0;
};
