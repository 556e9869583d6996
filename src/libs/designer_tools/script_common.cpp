/*
 * Turns constant tables of names, types and hints into completion entries for the script editor.
 * The member tables pass through members(), which derives each link from the object and member
 * name; the keyword, function, object and namespace tables call entry() directly and choose their
 * links themselves. Settings and translations are looked up during each call, so a changed
 * documentation root or language shows in the next list built, not in lists already handed out.
 */
#include "script_common.h"

#include <QObject>
#include <QSettings>
#include <QUrl>

namespace {

// Group ids of the member tables (the editor's "Properties" and
// "Functions").
constexpr int PropertiesGroup = 9;
constexpr int FunctionsGroup = 10;

// One member as the tables below spell it: name may carry a parameter list, which is shown to the
// user but cut off for the link. Both strings are read as Latin-1.
struct Row
{
    const char *name;
    const char *type;
};

// The fallback applies only when the key is absent; a stored empty string is returned as it is.
// The settings object is created anew for each call, so callers that build many links fetch their
// root once, before the loop.
QString setting(const QString &key, const char *fallback)
{
    const QSettings settings(QStringLiteral("TQL"), QStringLiteral("ScriptEditor"));
    return settings.value(key, QString::fromLatin1(fallback)).toString();
}

// Cuts at the first parenthesis, so nested brackets in the parameters don't matter: "concat([item1
// [, item2 [, ...]]])" gives "concat" and "PI" stays "PI". Trimming removes a blank left before
// the parenthesis.
QString bareName(const QString &name)
{
    const int open = name.indexOf(QLatin1Char('('));
    return (open < 0 ? name : name.left(open)).trimmed();
}

QCodeEdit::ACEntry entry(const QString &type, const QString &name, const char *hint, const QUrl &link = {})
{
    // Translation happens here, at run time, for hints that the tables only mark with
    // QT_TRANSLATE_NOOP. The context must be QObject in both places or the lookup finds nothing. A
    // null or empty hint gives an empty text without a lookup.
    QCodeEdit::ACEntry e(type, name, hint && *hint ? QObject::tr(hint) : QString());
    e.link = link;
    return e;
}

// Members of a built-in object: each links to the page "<object>/<member>".
ScriptCommon::Entries members(const char *object, std::initializer_list<Row> rows)
{
    // Read once, so the links of one table share the same root. The slash after the object is
    // added here; the one before it must come from the root itself.
    const QString root = ScriptCommon::hrefRoot() + QLatin1String(object) + QLatin1Char('/');
    ScriptCommon::Entries out;
    for (const Row &row : rows) {
        const QString name = QString::fromLatin1(row.name);
        // The entry keeps the full signature while the link uses the bare name: "atan2(y, x)" of
        // Math is listed as written and leads to "Math/atan2" under the root. The strings are
        // copied, so nothing refers to rows after the return.
        out.append(entry(QString::fromLatin1(row.type), name, nullptr, QUrl(root + bareName(name))));
    }
    return out;
}

}  // namespace

// Page names are appended without a separator, so both defaults end with a slash, and a root
// stored in the settings needs one as well.
const char ScriptCommon::DefaultHrefRoot[] =
    "https://developer.mozilla.org/en-US/docs/Web/JavaScript/Reference/Global_Objects/";
const char ScriptCommon::DefaultTutorialRoot[] = "https://javascript.info/";

QString ScriptCommon::hrefRoot()
{
    return setting(QStringLiteral("href_root"), DefaultHrefRoot);
}

QString ScriptCommon::tutorialRoot()
{
    return setting(QStringLiteral("tutorial_root"), DefaultTutorialRoot);
}

// acFunctions() takes the name of its first row from here, so the text stands in one place and
// code that compares against it keeps matching when it changes.
QString ScriptCommon::includeACName()
{
    return QStringLiteral("include(\"file\")");
}

// Keywords carry neither type nor hint, only a name and possibly a tutorial link. Several may
// share a page, as "let" and "const" do, and a page may include a fragment:
// "while-for#breaking-the-loop" opens that section. A null page gives an empty QUrl, which means
// no link.
ScriptCommon::Entries ScriptCommon::acKeywords()
{
    // name, tutorial page (none: no link)
    static const struct
    {
        const char *name;
        const char *page;
    } rows[] = {
        {"var", "var"},
        {"let", "variables"},
        {"const", "variables"},
        {"function", "function-basics"},
        {"return", nullptr},
        {"break", "while-for#breaking-the-loop"},
        {"continue", "while-for#continue-to-the-next-iteration"},
        {"case", "switch"},
        {"true", nullptr},
        {"false", nullptr},
        {"arguments", nullptr},
        {"length", nullptr},
        {"instanceof", "instanceof"},
        {"prototype", nullptr},
        {"with", nullptr},
        {"try", nullptr},
        {"undefined", "types#the-undefined-value"},
        {"null", "types#the-null-value"},
        {"default", nullptr},
        {"class", nullptr},
        {"finally", nullptr},
        {"new", nullptr},
        {"delete", nullptr},
        {"extends", nullptr},
        {"this", "object-methods"},
        {"while ( )", "while-for"},
        {"for ( )", "while-for"},
        {"switch (v)", "switch"},
        {"until ( )", nullptr},
    };
    // Fetched before the loop to avoid opening the settings for every keyword.
    const QString root = tutorialRoot();
    Entries out;
    for (const auto &row : rows)
        out.append(entry(QString(), QString::fromLatin1(row.name), nullptr,
                         row.page ? QUrl(root + QLatin1String(row.page)) : QUrl()));
    return out;
}

ScriptCommon::Entries ScriptCommon::acFunctions()
{
    // The include row must stay first: its null name is replaced by includeACName(), and the link
    // position is set on the first entry after the loop. Other rows may be added or moved behind
    // it. A null hint leaves the entry without a hint.
    static const struct
    {
        const char *name;
        const char *hint;
    } rows[] = {
        {nullptr, QT_TRANSLATE_NOOP("QObject", "Include another script file")},
        {"server_started()", QT_TRANSLATE_NOOP("QObject", "Executed at server start")},
        {"print(v)", QT_TRANSLATE_NOOP("QObject", "Print message to console")},
        {"connect(func)", QT_TRANSLATE_NOOP("QObject", "Connect Qt signal to function")},
        {"disconnect(func)", nullptr},
        {"call(func)", nullptr},
        {"usleep(us)", QT_TRANSLATE_NOOP("QObject", "Sleep microseconds")},
        {"msleep(ms)", QT_TRANSLATE_NOOP("QObject", "Sleep milliseconds")},
        {"sleep(s)", QT_TRANSLATE_NOOP("QObject", "Sleep seconds")},
        {"callee(v)", nullptr},
        {"log(msg, type = TQServer.Info)", QT_TRANSLATE_NOOP("QObject", "Add message to TQL_Server log")},
        {"message(msg, type = 0)", QT_TRANSLATE_NOOP("QObject", "Send message to TQL_Server clients")},
        {"historyAll(var)", nullptr},
        {"eval(str)", nullptr},
        {"historyLast(var, date)", nullptr},
        {"lastDate(years, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0)",
         nullptr},
        {"dateToSecs(years, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0)",
         nullptr},
    };
    const QString function = QStringLiteral("function");
    Entries out;
    for (const auto &row : rows) {
        // Only a null name selects the include text, so each further row needs a name of its own.
        const QString name = row.name ? QString::fromLatin1(row.name) : includeACName();
        // Of these functions only eval belongs to the language and has a reference page, directly
        // under the root rather than under an object. The comparison uses the whole signature, so
        // rewording that row without changing this test would drop its link.
        out.append(
            entry(function, name, row.hint,
                  name == QLatin1String("eval(str)") ? QUrl(hrefRoot() + QLatin1String("eval")) : QUrl()));
    }
    // The include line leads to the included file (see includeACName).
    out.first().pos = 0;
    return out;
}

// Each type links to its own page, the root followed by the name, for example "Array". No member
// follows, so members() with its added slash is not used here.
ScriptCommon::Entries ScriptCommon::acObjects()
{
    const QString root = hrefRoot();
    const QString type = QStringLiteral("type");
    Entries out;
    for (const char *name : {"Error", "TypeError", "Number", "String", "Object", "Array", "RegExp", "Date",
                             "Boolean", "Map", "Set"})
        out.append(entry(type, QString::fromLatin1(name), nullptr, QUrl(root + QLatin1String(name))));
    return out;
}

// These entries have neither type nor link, only a translated hint where the table has one. The
// members of Math come from acMathConst() and acMathFunc(), which do link to the reference.
ScriptCommon::Entries ScriptCommon::acNamespaces()
{
    static const struct
    {
        const char *name;
        const char *hint;
    } rows[] = {
        {"Qt", QT_TRANSLATE_NOOP("QObject", "Qt enums")},
        {"Math", QT_TRANSLATE_NOOP("QObject", "Mathematic functions")},
        {"TQL", nullptr},
        {"TQServer", QT_TRANSLATE_NOOP("QObject", "TQL enums")},
        {"console", QT_TRANSLATE_NOOP("QObject", "Console functions")},
        {"JSON", QT_TRANSLATE_NOOP("QObject", "JSON serialization")},
    };
    Entries out;
    for (const auto &row : rows)
        out.append(entry(QString(), QString::fromLatin1(row.name), row.hint));
    return out;
}

// The names have no parentheses, so bareName() returns them whole: "PI" leads to "Math/PI".
ScriptCommon::Entries ScriptCommon::acMathConst()
{
    return members("Math", {{"E", "Number"},
                            {"LN10", "Number"},
                            {"LN2", "Number"},
                            {"LOG2E", "Number"},
                            {"LOG10E", "Number"},
                            {"PI", "Number"},
                            {"SQRT1_2", "Number"},
                            {"SQRT2", "Number"}});
}

// The type column says "function" here, whereas the function tables of Number and of values give
// the result type instead. A new row should follow the style of its own table.
ScriptCommon::Entries ScriptCommon::acMathFunc()
{
    return members("Math", {{"abs(x)", "function"},
                            {"acos(x)", "function"},
                            {"asin(x)", "function"},
                            {"atan(x)", "function"},
                            {"atan2(y, x)", "function"},
                            {"ceil(x)", "function"},
                            {"cos(x)", "function"},
                            {"exp(x)", "function"},
                            {"floor(x)", "function"},
                            {"log(x)", "function"},
                            {"max(v0, v1, ...)", "function"},
                            {"min(v0, v1, ...)", "function"},
                            {"pow(x, y)", "function"},
                            {"random()", "function"},
                            {"round(x)", "function"},
                            {"sin(x)", "function"},
                            {"sqrt(x)", "function"},
                            {"tan(x)", "function"}});
}

// Constants reached through the Number object itself, such as Number.EPSILON, not through a number
// value; aclNumber() holds the members of values.
ScriptCommon::Entries ScriptCommon::acNumberConst()
{
    return members("Number", {{"EPSILON", "Number"},
                              {"MAX_SAFE_INTEGER", "Number"},
                              {"MAX_VALUE", "Number"},
                              {"MIN_SAFE_INTEGER", "Number"},
                              {"MIN_VALUE", "Number"},
                              {"NaN", "Number"},
                              {"NEGATIVE_INFINITY", "Number"},
                              {"POSITIVE_INFINITY", "Number"}});
}

// Called on the Number object with the value as argument, as in Number.isNaN(v). The type column
// holds the result: "parseInt(string)" is listed as "Number" and links to "Number/parseInt".
ScriptCommon::Entries ScriptCommon::acNumberFunc()
{
    return members("Number", {{"isFinite(testValue)", "Boolean"},
                              {"isInteger(testValue)", "Boolean"},
                              {"isNaN(testValue)", "Boolean"},
                              {"isSafeInteger(testValue)", "Boolean"},
                              {"parseFloat(string)", "Number"},
                              {"parseInt(string)", "Number"}});
}

// Each group pairs a group id with its entries, properties before functions. Square brackets in
// the signatures mark optional arguments and are display text only: "padEnd(length [, string])"
// links to "String/padEnd".
ScriptCommon::Groups ScriptCommon::aclString()
{
    return {{PropertiesGroup, members("String", {{"length", "Number"}})},
            {FunctionsGroup, members("String", {{"charAt(pos)", "String"},
                                                {"charCodeAt(pos)", "Number"},
                                                {"codePointAt(pos)", "Number"},
                                                {"concat([string1 [, string2 [, ...]]])", "String"},
                                                {"endsWith(searchString [, endPosition])", "Boolean"},
                                                {"includes(searchString [, position])", "Boolean"},
                                                {"indexOf(searchString, position)", "Number"},
                                                {"lastIndexOf(searchString, position)", "Number"},
                                                {"localeCompare(that)", "Number"},
                                                {"match(regexp)", "Array"},
                                                {"normalize()", "String"},
                                                {"padEnd(length [, string])", "String"},
                                                {"padStart(length [, string])", "String"},
                                                {"repeat(count)", "String"},
                                                {"replace(searchValue, replaceValue)", "String"},
                                                {"search(regexp)", "Number"},
                                                {"slice(start, end)", "String"},
                                                {"split(separator, limit)", "Array"},
                                                {"startsWith(searchString [, position])", "String"},
                                                {"substr(start, length)", "String"},
                                                {"substring(start, end)", "String"},
                                                {"toLowerCase()", "String"},
                                                {"toLocaleLowerCase()", "String"},
                                                {"toUpperCase()", "String"},
                                                {"toLocaleUpperCase()", "String"},
                                                {"trim()", "String"}})}};
}

ScriptCommon::Groups ScriptCommon::aclArray()
{
    return {
        {PropertiesGroup, members("Array", {{"length", "Number"}})},
        {FunctionsGroup, members("Array", {{"toString()", "String"},
                                           {"concat([item1 [, item2 [, ...]]])", "Array"},
                                           {"copyWithin([item1 [, item2 [, ...]]])", "Array"},
                                           {"entries()", "Number"},
                                           {"fill(item [, index1 [, index2]])", "Array"},
                                           {"join(separator)", "String"},
                                           {"find(callbackfn [, thisArg])", "???"},
                                           {"findIndex(callbackfn [, thisArg])", "Number"},
                                           {"includes(item)", "Boolean"},
                                           {"keys()", "Iterator"},
                                           {"pop()", "???"},
                                           {"push([item1 [, item2 [, ...]]])", "???"},
                                           {"reverse()", "Array"},
                                           {"shift()", "???"},
                                           {"slice(start, end)", "Array"},
                                           {"sort(comparefn)", "Array"},
                                           {"splice(start, deleteCount[, item1 [, item2 [, ...]]])", "Array"},
                                           {"unshift([item1 [, item2 [, ...]]])", "Number"},
                                           {"indexOf(searchElement [, fromIndex])", "Number"},
                                           {"lastIndexOf(searchElement [, fromIndex])", "Number"},
                                           {"every(callbackfn [, thisArg])", "Boolean"},
                                           {"some(callbackfn [, thisArg])", "Boolean"},
                                           {"forEach(callbackfn [, thisArg])", "undefined"},
                                           {"map(callbackfn [, thisArg])", "Array"},
                                           {"filter(callbackfn [, thisArg])", "Array"},
                                           {"reduce(callbackfn [, initialValue])", "???"},
                                           {"reduceRight(callbackfn [, initialValue])", "???"},
                                           {"values()", "Iterator"}})}};
}

// There are no properties to offer, so the properties group is left out rather than returned
// empty; a caller can't count on two groups or on the first one being properties.
ScriptCommon::Groups ScriptCommon::aclBoolean()
{
    return {{FunctionsGroup, members("Boolean", {{"toString()", "String"}})}};
}

// Methods of a number value, as in v.toFixed(2), with the functions group alone. They link below
// "Number/" just like the entries of acNumberFunc(), although those are called on the Number
// object.
ScriptCommon::Groups ScriptCommon::aclNumber()
{
    return {{FunctionsGroup, members("Number", {{"toString(radix)", "String"},
                                                {"toLocaleString()", "String"},
                                                {"toFixed(fractionDigits)", "String"},
                                                {"toExponential(fractionDigits)", "String"},
                                                {"toPrecision(precision)", "String"}})}};
}
