#pragma once
// The hex language of device commands: a line of text that describes the
// bytes of a frame, e.g.
//
//     01 03 %0                 two constant bytes, then argument 0 (one byte)
//     AA %1(word~)[level] 55   argument 1 named "level", 16 bits, high byte first
//     "OK" .                   the bytes 4F 4B, then one byte of any value
//     1234(word)               the constant 0x1234 as two bytes, low byte first
//
// Tokens are separated by single blanks. A token is "." (a wildcard byte),
// "%<n>" with an optional "(type)" and "[name]" (argument n of the command,
// named "a<n+1>" unless named), or a hexadecimal constant with an optional
// "(type)". A "~" at either end of the type writes the value most significant
// byte first. Double-quoted strings stand for the codes of their characters.
//
// A template compiles into one element per byte of the frame; with argument
// values the elements give the bytes to send, and against received bytes they
// tell whether the bytes are this frame and decode the argument values.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <hexlang/tql_hexlang_export.h>

namespace HexLang {

// Type codes; a type name that is not listed gives Default.
enum Type {
    Default = 0,  // unsigned byte (also "byte" or no type at all)
    SByte,        // "sbyte", "char"
    Word,         // "word", "ushort"
    SWord,        // "sword", "short"
    DWord,        // "dword", "uint"
    SDWord,       // "sdword", "int"
    QWord,        // "qword", "ullong"
    SQWord,       // "sqword", "llong"
    Float,        // "float"
    Double,       // "double"
    TypeCount
};

// One byte of a compiled template.
struct TQL_HEXLANG_EXPORT CommandArgument
{
    QString name;   // argument name; empty for constants and wildcards
    int value = 0;  // constant value, or ~n for argument n (argument 0 is -1)
    int type = Default;
    int size = 1;              // width of the whole value in bytes
    int byteIndex = 0;         // which byte of the value this element stands for
    bool reverse = false;      // most significant byte first
    bool placeholder = false;  // a wildcard byte

    bool isArgument() const { return !placeholder && value < 0; }
    int argumentNumber() const { return ~value; }

    bool operator==(const CommandArgument &o) const
    {
        return name == o.name && value == o.value && type == o.type && size == o.size
               && byteIndex == o.byteIndex && reverse == o.reverse && placeholder == o.placeholder;
    }
};

using CommandArguments = QVector<CommandArgument>;

// Type code of a type name (trimmed and lowered first); Default when unknown.
TQL_HEXLANG_EXPORT int typeByName(const QString &name);
// Width in bytes of a type; 0 for a code outside the table.
TQL_HEXLANG_EXPORT int typeSize(int type);

// The elements of a whole template, in byte order.
TQL_HEXLANG_EXPORT CommandArguments compileCommand(const QString &text);
// The elements of one token: one per byte of its value.
TQL_HEXLANG_EXPORT CommandArguments parseArgument(const QString &token);
// One token read as an element standing for byte 0 of its value.
TQL_HEXLANG_EXPORT CommandArgument getArgument(const QString &token);
// Argument names in template order, repeated names included: the order in
// which a script passes the command's values.
TQL_HEXLANG_EXPORT QStringList getUserArguments(const QString &text);

// The frame for these values (one per argument name, in that order); empty
// with a debug line when a value is missing or an element is inconsistent.
TQL_HEXLANG_EXPORT QByteArray prepareCommand(const CommandArguments &elements,
                                             const QVector<QVariant> &values);
// Whether bytes hold this frame; fills values with the decoded arguments
// (the map may hold partial results when there is no match).
TQL_HEXLANG_EXPORT bool parseCommand(const QByteArray &bytes, const CommandArguments &elements,
                                     QMap<QString, QVariant> &values);

// Compiled form kept in a command: a QDataStream of version 19 with the
// element count, then per element value, type, size, byteIndex (int32 each),
// reverse (one byte), name (Qt string) and placeholder (one byte).
TQL_HEXLANG_EXPORT QByteArray saveArguments(const CommandArguments &elements);
// The reverse; an empty list for empty or damaged bytes.
TQL_HEXLANG_EXPORT CommandArguments loadArguments(const QByteArray &bytes);

}  // namespace HexLang

// A script value as the element's type in its byte order, typeSize(type)
// bytes (empty for an unknown type).
TQL_HEXLANG_EXPORT QByteArray argumentToByteArray(const HexLang::CommandArgument &element,
                                                  const QVariant &value);
// The value of the element's type held in bytes; invalid for an unknown type
// or bytes of another width.
TQL_HEXLANG_EXPORT QVariant argumentFromByteArray(const HexLang::CommandArgument &element,
                                                  const QByteArray &bytes);
