/*
 * Holds the completion words of the sketch editor and answers completion requests from them. The
 * constructor attaches the highlighter, registers a title, a kind and an icon for each group, then
 * fills and sorts the word lists. autoCompletitionList() picks lists by the scope before the
 * cursor and filters each one through matching(). The lists are not changed after construction, so
 * a request only reads them.
 */
#include "arduinocodeedit.h"

#include <QTextDocument>

ArduinoCodeEdit::ArduinoCodeEdit(QWidget *parent)
    : QCodeEdit(parent)
    // The document is the highlighter's parent and takes it along.
    , sketchHighlighter(new ArduinoHighlighter(document()))
{
    // The Group values registered here are the same ones that autoCompletitionList() puts at the
    // head of each group it returns, so a new group has to be added in both places.
    registerAutoCompletitionClass(Keywords, ACPlain, tr("Keywords"),
                                  QIcon(QStringLiteral(":/icons/code-keyword.png")));
    registerAutoCompletitionClass(Types, ACPlain, tr("Types"),
                                  QIcon(QStringLiteral(":/icons/code-type.png")));
    registerAutoCompletitionClass(Classes, ACPlain, tr("Classes"),
                                  QIcon(QStringLiteral(":/icons/code-struct.png")));
    registerAutoCompletitionClass(Constants, ACPlain, tr("Constants"),
                                  QIcon(QStringLiteral(":/icons/code-variable.png")));
    registerAutoCompletitionClass(Namespaces, ACNamespace, tr("Namespaces"),
                                  QIcon(QStringLiteral(":/icons/code-union.png")));
    registerAutoCompletitionClass(Functions, ACFunction, tr("Functions"),
                                  QIcon(QStringLiteral(":/icons/code-function.png")));

    acKeywords =
        QStringList{"class",    "enum",    "explicit", "friend",    "inline", "struct",   "namespace",
                    "operator", "virtual", "private",  "protected", "public", "template", "typedef",
                    "typename", "union",   "true",     "false",     "null",   "new",      "delete",
                    "do",       "else",    "continue", "break",     "return", "as",       "this",
                    "typeof",   "throw",   "catch",    "case",      "try",    "in",       "default"};
    // Takes only the first 24 of the highlighter's type words, so the order of that list decides
    // which types are offered: a word inserted near its front pushes another one out. A shorter
    // list is simply taken whole.
    acTypes = ArduinoHighlighter::typeWords().mid(0, 24);
    acConstants = ArduinoHighlighter::constantWords();
    // Each entry is a whole call with its argument names. matching() compares and returns this
    // full text, not the bare function name.
    acFunctions = QStringList{"while ( )",
                              "until ( )",
                              "for ( )",
                              "switch (v)",
                              "delay(ms)",
                              "delayMicroseconds(us)",
                              "digitalPinToInterrupt(pin)",
                              "pinMode(pin, mode)",
                              "analogReference(type)",
                              "digitalRead(pin)",
                              "digitalWrite(pin, value)",
                              "analogRead(pin)",
                              "analogWrite(pin, value)",
                              "attachInterrupt(digitalPinToInterrupt(pin), func, mode)",
                              "detachInterrupt(digitalPinToInterrupt(pin))",
                              "noInterrupts()",
                              "interrupts()",
                              "millis()",
                              "micros()",
                              "lowByte(x)",
                              "highByte(x)",
                              "bitRead(x, n)",
                              "bitWrite(x, n, value)",
                              "bitSet(x, n)",
                              "bitClear(x, n)",
                              "bit(n)",
                              "min(x1, x2)",
                              "max(x1, x2)",
                              "abs(x)",
                              "constrain(x, low, high)",
                              "map(x, fromLow, fromHigh, toLow, toHigh)",
                              "pow(x, p)",
                              "sqrt(x)",
                              "sin(x)",
                              "cos(x)",
                              "tan(x)",
                              "randomSeed(seed)",
                              "random(min, max)"};
    // A name listed here gets member completion only if autoCompletitionList() knows it as an
    // object: Serial and EEPROM have member lists, while a scope of String gives nothing.
    acClasses = QStringList{"String", "Serial", "EEPROM"};
    // One list serves all four serial objects, so a member added here is offered after Serial1 to
    // Serial3 too.
    acSerialMembers = QStringList{"available()",
                                  "begin(speed, conf = SERIAL_8N1)",
                                  "end()",
                                  "find(target)",
                                  "findUntil(target, terminator)",
                                  "flush()",
                                  "parseFloat()",
                                  "parseInt()",
                                  "peek()",
                                  "print(v)",
                                  "println(v)",
                                  "read()",
                                  "readBytes(buffer, length)",
                                  "readBytesUntil(terminator, buffer, length)",
                                  "readString()",
                                  "readStringUntil(terminator)",
                                  "setTimeout(ms)",
                                  "write(buffer, length)"};
    acEepromMembers = QStringList{"read(address)", "write(address, value)", "update(address, value)",
                                  "get(address, data)", "put(address, data)"};
    // Sorted once, by character code.
    acKeywords.sort(Qt::CaseSensitive);
    // By character code a bracket comes before any letter, so "bit(n)" stands ahead of
    // "bitClear(x, n)" and "delay(ms)" ahead of "delayMicroseconds(us)". The types, constants and
    // EEPROM members are not sorted here and keep the order they were given in.
    acFunctions.sort(Qt::CaseSensitive);
    acClasses.sort(Qt::CaseSensitive);
    acSerialMembers.sort(Qt::CaseSensitive);
}

ArduinoCodeEdit::~ArduinoCodeEdit() = default;

// Keeps the order of words, so the order set up in the constructor is the order of the entries.
// Only the name of an entry is filled in. When nothing matches, the result is an empty list.
QList<QCodeEdit::ACEntry> ArduinoCodeEdit::matching(const QStringList &words, const QString &written)
{
    QList<ACEntry> entries;
    for (const QString &word : words) {
        if (!matchWritten(word, written))
            continue;
        ACEntry entry;
        entry.name = word;
        entries.append(entry);
    }
    return entries;
}

QList<QCodeEdit::ACGroup> ArduinoCodeEdit::autoCompletitionList(const QStringList &scope,
                                                                const QString &written) const
{
    // No object before the cursor: the groups come in this fixed order, and a group without a
    // match is still returned, with no entries.
    if (scope.isEmpty())
        return {{Namespaces, matching(acNamespaces, written)}, {Keywords, matching(acKeywords, written)},
                {Types, matching(acTypes, written)},           {Constants, matching(acConstants, written)},
                {Functions, matching(acFunctions, written)},   {Classes, matching(acClasses, written)}};
    // Two or more names ask for a member of a member, which the tables do not cover. Past this
    // test the scope holds exactly one name, so first() is valid.
    if (scope.size() > 1)
        return {};
    const QString &object = scope.first();
    // Compared exactly, upper and lower case included: "serial" finds no members.
    if (object == QLatin1String("Serial") || object == QLatin1String("Serial1")
        || object == QLatin1String("Serial2") || object == QLatin1String("Serial3"))
        return {{Functions, matching(acSerialMembers, written)}};
    if (object == QLatin1String("EEPROM"))
        return {{Functions, matching(acEepromMembers, written)}};
    // An unknown object gets no groups at all; offering the global words here would suggest
    // keywords and functions as its members.
    return {};
}
