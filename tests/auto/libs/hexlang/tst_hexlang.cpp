/*
 * Exercises HexLang from both ends: template text is compiled into one element per byte, elements
 * and values become bytes to send, and received bytes are matched back against elements to yield
 * named values. Most tests are tables: a data function fills rows and its partner fetches them and
 * compares the result with a literal expectation. Compiled elements are also saved to bytes and
 * loaded again, with the layout fixed byte for byte and damaged input expected to give an empty
 * list.
 */
#include <hexlang/hexlang.h>

#include <QtTest>

using HexLang::CommandArgument;
using HexLang::CommandArguments;

// QTest columns hold their cells as metatypes, so the element type has to be declared before whole
// element lists can be put in a table and fetched again.
Q_DECLARE_METATYPE(CommandArgument)

namespace QTest {
// QCOMPARE calls this specialisation when two lists differ; without it a failure would not show
// which element is wrong.
template <>
char *toString(const CommandArguments &elements)
{
    QStringList parts;
    for (const CommandArgument &e : elements)
        parts << QStringLiteral("{%1 v%2 t%3 s%4 i%5%6%7}")
                     .arg(e.name)
                     .arg(e.value)
                     .arg(e.type)
                     .arg(e.size)
                     .arg(e.byteIndex)
                     .arg(e.reverse ? " rev" : "", e.placeholder ? " any" : "");
    // QCOMPARE releases the returned text with delete[], so it must be a qstrdup copy and not a
    // pointer into the temporary string.
    return qstrdup(qPrintable(parts.join(' ')));
}
}  // namespace QTest

namespace {

// fromHex skips characters that are not hex digits, so a typing slip in a literal shortens or
// shifts the expected bytes instead of raising an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The defaults describe a plain one-byte constant. Arguments use negative values: %0 is -1 and %1
// is -2, that is -(n + 1), which keeps %0 distinct from the constant zero.
CommandArgument element(int value, int type = 0, int size = 1, int byteIndex = 0,
                        const QString &name = QString(), bool reverse = false)
{
    CommandArgument e;
    e.value = value;
    e.type = type;
    e.size = size;
    e.byteIndex = byteIndex;
    e.name = name;
    e.reverse = reverse;
    return e;
}

// Keeps the default value, type and size, so only the placeholder flag tells a wildcard from a
// constant zero.
CommandArgument wildcard()
{
    CommandArgument e;
    e.placeholder = true;
    return e;
}

}  // namespace

// QTest finds the private slots through the meta-object and pairs each test with the slot of the
// same name plus _data. Renaming one of a pair without the other detaches the table, and the
// QFETCH calls then fail. Slots without a partner run once.
class TestHexLang : public QObject
{
    Q_OBJECT

private slots:
    void compile_data();
    void compile();
    void userArguments_data();
    void userArguments();
    void send_data();
    void send();
    void sendFailures_data();
    void sendFailures();
    void receive_data();
    void receive();
    void repeatedNameKeepsLaterValue();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void compiledBytesPinned();
    void compiledBytesRoundTrip();
    void damagedCompiledBytes_data();
    void damagedCompiledBytes();
};

void TestHexLang::compile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<CommandArguments>("elements");

    // An argument without a name in square brackets is called "a" plus its number counted from
    // one, so %0 becomes a1.
    QTest::newRow("constants and argument")
        << "01 03 %0" << CommandArguments{element(1), element(3), element(-1, 0, 1, 0, "a1")};
    // A word takes two elements that differ only in byte index. The indexes run 0, 1 even when
    // reversed: the flag travels with each element and the byte order is applied on sending or
    // parsing.
    QTest::newRow("named reversed word")
        << "AA %1(word~)[level] 55"
        << CommandArguments{element(0xAA), element(-2, 2, 2, 0, "level", true),
                            element(-2, 2, 2, 1, "level", true), element(0x55)};
    QTest::newRow("string and wildcard")
        << "\"OK\" ." << CommandArguments{element(0x4F), element(0x4B), wildcard()};
    // Constants are read as hexadecimal, and each of the two elements carries the whole 0x1234,
    // not its own byte.
    QTest::newRow("wide constant") << "1234(word)"
                                   << CommandArguments{element(0x1234, 2, 2, 0), element(0x1234, 2, 2, 1)};
    QTest::newRow("reverse mark in front, type in capitals")
        << "%0(~WORD)"
        << CommandArguments{element(-1, 2, 2, 0, "a1", true), element(-1, 2, 2, 1, "a1", true)};
    QTest::newRow("unknown type is one byte") << "%0(bogus)" << CommandArguments{element(-1, 0, 1, 0, "a1")};
    // An unclosed type is dropped altogether: the argument survives as a single byte, not as a
    // word.
    QTest::newRow("missing bracket leaves token")
        << "%0(word" << CommandArguments{element(-1, 0, 1, 0, "a1")};
    // Without a digit after it, the percent sign is ignored and the rest is read as hex: "ff"
    // gives 0xff, while "x" is no number and gives zero.
    QTest::newRow("percent without digit is a constant")
        << "%x %ff" << CommandArguments{element(0), element(0xff)};
    QTest::newRow("not a number is zero") << "zz" << CommandArguments{element(0)};
    // Negative element values stand for arguments, so a constant must not become one: read as -1,
    // this token would be indistinguishable from %0.
    QTest::newRow("negative constant is zero") << "-1" << CommandArguments{element(0)};
    QTest::newRow("argument number") << "%3" << CommandArguments{element(-4, 0, 1, 0, "a4")};
    QTest::newRow("empty brackets keep default name")
        << "%0[]" << CommandArguments{element(-1, 0, 1, 0, "a1")};
    // The template holds a backslash followed by the letter n, since the C++ literal doubles the
    // backslash; the compiler turns the pair into the single byte 0x0A.
    QTest::newRow("escapes in strings") << "\"A\\n\"" << CommandArguments{element(0x41), element(0x0A)};
    QTest::newRow("repeated blanks and tabs") << "  01  \t 02 " << CommandArguments{element(1), element(2)};
    // Only blanks separate tokens. Here "01", the tab and "zz" form one token that is not a
    // number, hence one zero element. In the row above, a tab standing alone between blanks adds
    // no element.
    QTest::newRow("tab inside a token stays") << "01\tzz" << CommandArguments{element(0)};
    // The blank cuts the token into "%0(~" and "word)". The first is an unclosed type, so even its
    // reverse mark is lost; the second is not a number and becomes zero.
    QTest::newRow("blank splits a bracket")
        << "%0(~ word)" << CommandArguments{element(-1, 0, 1, 0, "a1"), element(0)};
    QTest::newRow("empty") << "" << CommandArguments{};
}

void TestHexLang::compile()
{
    QFETCH(QString, text);
    QFETCH(CommandArguments, elements);
    QCOMPARE(HexLang::compileCommand(text), elements);
}

// Names come in the order of the template, not of the argument numbers, and repeats are kept. A
// wide argument gives its name once although it compiles to several elements.
void TestHexLang::userArguments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one") << "01 03 %0" << QStringList{"a1"};
    QTest::newRow("template order") << "%1 %0" << QStringList{"a2", "a1"};
    QTest::newRow("repeated") << "%0 %0" << QStringList{"a1", "a1"};
    QTest::newRow("named, wide") << "AA %1(word~)[level] 55" << QStringList{"level"};
    QTest::newRow("only %2") << "%2" << QStringList{"a3"};
    QTest::newRow("none") << "AA . \"x\"" << QStringList{};
}

void TestHexLang::userArguments()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QCOMPARE(HexLang::getUserArguments(text), names);
}

void TestHexLang::send_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QByteArray>("bytes");

    // Values wider than the type are cut, not rejected: 0x1234 sent as a byte leaves 0x34.
    QTest::newRow("byte keeps low byte") << "01 03 %0" << QVariantList{0x1234} << hex("010334");
    // Multi-byte values go out low byte first unless marked with a tilde, which may stand before
    // or after the type name.
    QTest::newRow("word") << "10 %0(word)" << QVariantList{0x1234} << hex("103412");
    QTest::newRow("~word") << "10 %0(~word)" << QVariantList{0x1234} << hex("101234");
    QTest::newRow("word~") << "10 %0(word~)" << QVariantList{0x1234} << hex("101234");
    QTest::newRow("sbyte negative") << "%0(sbyte)" << QVariantList{-2} << hex("fe");
    QTest::newRow("byte ignores reverse") << "%0(~)" << QVariantList{0x7f} << hex("7f");
    QTest::newRow("sword") << "%0(short)" << QVariantList{-2} << hex("feff");
    QTest::newRow("dword") << "%0(dword)" << QVariantList{0x01020304} << hex("04030201");
    // 3000000000 is 0xb2d05e00, above the largest int, so a conversion through a signed int would
    // not carry it.
    QTest::newRow("dword above int") << "%0(uint~)" << QVariantList{3000000000u} << hex("b2d05e00");
    QTest::newRow("sdword") << "%0(int)" << QVariantList{-1} << hex("ffffffff");
    QTest::newRow("qword") << "%0(qword)" << QVariantList{Q_INT64_C(0x0102030405060708)}
                           << hex("0807060504030201");
    QTest::newRow("sqword~") << "%0(llong~)" << QVariantList{qint64(-2)} << hex("fffffffffffffffe");
    // 1.5 as a float has the bits 0x3fc00000, sent low byte first.
    QTest::newRow("float") << "%0(float)" << QVariantList{1.5} << hex("0000c03f");
    QTest::newRow("double~") << "%0(double~)" << QVariantList{1.5} << hex("3ff8000000000000");
    // Text values are read as decimal, unlike template constants: "17" gives 0x11.
    QTest::newRow("text value") << "%0" << QVariantList{"17"} << hex("11");
    // Values are picked by argument number, not by place in the template: %1 takes the second
    // value, 0x0b, and is sent first.
    QTest::newRow("argument order") << "%1 %0" << QVariantList{0x0A, 0x0B} << hex("0b0a");
    // One value serves both places, although the name list for this template has two entries.
    QTest::newRow("same argument twice") << "%0 %0" << QVariantList{5} << hex("0505");
    QTest::newRow("wildcard sends zero") << "AA . 55" << QVariantList{} << hex("aa0055");
    QTest::newRow("wide constant") << "1234(word)" << QVariantList{} << hex("3412");
    QTest::newRow("wide constant reversed") << "1234(~word)" << QVariantList{} << hex("1234");
    QTest::newRow("escaped string") << "\"A\\n\"" << QVariantList{} << hex("410a");
    QTest::newRow("percent without digit") << "%x" << QVariantList{} << hex("00");
    QTest::newRow("extra values unused") << "%0" << QVariantList{1, 2} << hex("01");
    QTest::newRow("empty template") << "" << QVariantList{1} << QByteArray();
}

void TestHexLang::send()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, values);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexLang::prepareCommand(HexLang::compileCommand(text), values.toVector()), bytes);
}

void TestHexLang::sendFailures_data()
{
    QTest::addColumn<CommandArguments>("elements");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("message");

    // Argument numbers count positions of the argument-name list: a template
    // whose only argument is %2 has one name, so one value.
    QTest::newRow("%2 with one value")
        << HexLang::compileCommand("%2") << QVariantList{1} << "Invalid arguments count!";
    QTest::newRow("no values") << HexLang::compileCommand("01 %0") << QVariantList{}
                               << "Invalid arguments count!";
    // Built by hand because a compiled word has size 2; here type 2 is paired with size 1.
    QTest::newRow("width disagrees with type")
        << CommandArguments{element(-1, 2, 1, 0, "a1")} << QVariantList{1} << "Invalid value!";
    QTest::newRow("unknown type code")
        << CommandArguments{element(-1, 42, 1, 0, "a1")} << QVariantList{1} << "Invalid value!";
    // Constants pass the same type check as arguments, even though they need no value from the
    // caller.
    QTest::newRow("constant of unknown type")
        << CommandArguments{element(1, 42, 1, 0)} << QVariantList{} << "Invalid value!";
}

// An empty result alone would not prove a failure, since an empty template also sends nothing. The
// expected debug message must be registered before the call, and the test fails if it does not
// appear.
void TestHexLang::sendFailures()
{
    QFETCH(CommandArguments, elements);
    QFETCH(QVariantList, values);
    QFETCH(QString, message);
    QTest::ignoreMessage(QtDebugMsg, qPrintable("[HexLang::prepareCommand] " + message));
    QCOMPARE(HexLang::prepareCommand(elements, values.toVector()), QByteArray());
}

void TestHexLang::receive_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("match");
    QTest::addColumn<QVariantMap>("values");

    QTest::newRow("wildcard 7f") << "AA . 55" << hex("aa7f55") << true << QVariantMap();
    QTest::newRow("wildcard 00") << "AA . 55" << hex("aa0055") << true << QVariantMap();
    QTest::newRow("constant differs") << "AA . 55" << hex("ab0055") << false << QVariantMap();
    QTest::newRow("sbyte") << "AA %0(sbyte)[t] 55" << hex("aafe55") << true << QVariantMap{{"t", -2}};
    // The reversed word reads the high byte first: 01 02 is 0x0102, or 258. The next row reads the
    // same two bytes unreversed as 0x0201.
    QTest::newRow("word~") << "AA %0(word~)[t] 55" << hex("aa010255") << true << QVariantMap{{"t", 258}};
    QTest::newRow("word") << "%0(word)" << hex("0102") << true << QVariantMap{{"a1", 0x0201}};
    QTest::newRow("sword") << "%0(sword)" << hex("feff") << true << QVariantMap{{"a1", -2}};
    QTest::newRow("byte") << "01 %0" << hex("01ff") << true << QVariantMap{{"a1", 255}};
    QTest::newRow("dword") << "%0(dword~)" << hex("b2d05e00") << true << QVariantMap{{"a1", 3000000000u}};
    QTest::newRow("sdword") << "%0(sdword)" << hex("feffffff") << true << QVariantMap{{"a1", -2}};
    QTest::newRow("qword") << "%0(ullong)" << hex("ffffffffffffffff") << true
                           << QVariantMap{{"a1", ~Q_UINT64_C(0)}};
    QTest::newRow("sqword") << "%0(sqword)" << hex("feffffffffffffff") << true
                            << QVariantMap{{"a1", qint64(-2)}};
    QTest::newRow("float") << "%0(float)" << hex("0000c03f") << true << QVariantMap{{"a1", 1.5f}};
    QTest::newRow("double~") << "%0(double~)" << hex("3ff8000000000000") << true << QVariantMap{{"a1", 1.5}};
    QTest::newRow("wide constant") << "1234(word) %0" << hex("341209") << true << QVariantMap{{"a1", 9}};
    // The constant is expected as 34 12, so 12 34 has the right bytes in the wrong places and must
    // not match.
    QTest::newRow("wide constant, wrong order") << "1234(word) %0" << hex("123409") << false << QVariantMap();
    QTest::newRow("too short") << "01 02 03" << hex("0102") << false << QVariantMap();
    // A template without elements matches even though a byte is present.
    QTest::newRow("no elements") << "" << hex("01") << true << QVariantMap();
}

void TestHexLang::receive()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, match);
    QFETCH(QVariantMap, values);
    QMap<QString, QVariant> got;
    QCOMPARE(HexLang::parseCommand(bytes, HexLang::compileCommand(text), got), match);
    // What the map holds after a failed match is deliberately left unchecked.
    if (!match)
        return;
    // Comparing the keys first catches surplus names, which the loop over expected values would
    // miss. Both maps are sorted, so the lists line up.
    QCOMPARE(got.keys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Numeric QVariants of different types can compare equal, so the stored type is checked
        // separately: a dword, for instance, must arrive as uint, not as a 64-bit integer.
        QCOMPARE(got.value(it.key()).userType(), it.value().userType());
        QCOMPARE(got.value(it.key()), it.value());
    }
}

void TestHexLang::repeatedNameKeepsLaterValue()
{
    QMap<QString, QVariant> values;
    QVERIFY(HexLang::parseCommand(hex("0102"), HexLang::compileCommand("%0 %0"), values));
    // Both places write to the key a1, so the 1 from the first byte is replaced by the 2 from the
    // second.
    QCOMPARE(values, (QMap<QString, QVariant>{{"a1", 2}}));
}

// Mostly the ends of each type's range, where a wrong sign or width shows. The floating-point
// types are compared exactly, so -0.25 is given as a float, which holds it without rounding.
void TestHexLang::valueRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("sbyte") << "sbyte" << QVariant(-128);
    QTest::newRow("word~") << "~word" << QVariant(65535);
    QTest::newRow("sword") << "sword" << QVariant(-32768);
    QTest::newRow("uint~") << "uint~" << QVariant(4294967295u);
    // Written as a subtraction because 2147483648 does not fit an int, and negating it would give
    // a wider type and another QVariant.
    QTest::newRow("int") << "int" << QVariant(-2147483647 - 1);
    QTest::newRow("llong~") << "~llong" << QVariant(Q_INT64_C(-9223372036854775807) - 1);
    QTest::newRow("float~") << "float~" << QVariant(-0.25f);
    QTest::newRow("double") << "double" << QVariant(1e300);
}

void TestHexLang::valueRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    const CommandArgument e = HexLang::getArgument("%0(" + type + ")");
    const QByteArray bytes = argumentToByteArray(e, value);
    QCOMPARE(bytes.size(), HexLang::typeSize(e.type));
    QCOMPARE(argumentFromByteArray(e, bytes), value);
    // The length must match the type exactly: one byte too many gives an invalid variant, not a
    // value read from the leading bytes.
    QVERIFY(!argumentFromByteArray(e, bytes + "x").isValid());
}

void TestHexLang::compiledBytesPinned()
{
    // Qt data stream version 19, big-endian: count, then per element value,
    // type, size, byte index, reverse, name, placeholder.
    const QByteArray expected = hex("00000002"
                                    "00000001"
                                    "00000000"
                                    "00000001"
                                    "00000000"
                                    "00"
                                    "00000000"
                                    "00"
                                    "ffffffff"
                                    "00000000"
                                    "00000001"
                                    "00000000"
                                    "00"
                                    "00000004"
                                    "00610031"
                                    "00");
    // The two elements take 22 and 26 bytes after the 4-byte count. A name is stored as its length
    // in bytes, then UTF-16, so "a1" has length 4. An unnamed element stores length 0, not the
    // ffffffff that QDataStream writes for a null string.
    QCOMPARE(HexLang::saveArguments(HexLang::compileCommand("01 %0")), expected);
    // Equal elements, equal bytes, however the template was written.
    QCOMPARE(HexLang::saveArguments(HexLang::compileCommand(" 1  %0(byte)")), expected);

    // Matches the record of a constant zero except for the last byte, the placeholder flag.
    const QByteArray placeholder = hex("00000001"
                                       "00000000"
                                       "00000000"
                                       "00000001"
                                       "00000000"
                                       "00"
                                       "00000000"
                                       "01");
    QCOMPARE(HexLang::saveArguments(HexLang::compileCommand(".")), placeholder);
}

void TestHexLang::compiledBytesRoundTrip()
{
    const CommandArguments elements =
        HexLang::compileCommand("AA %1(word~)[level] \"OK\" . 1234(double) %0(sbyte)");
    QCOMPARE(HexLang::loadArguments(HexLang::saveArguments(elements)), elements);
    // An empty list is valid input, yet loading it gives the same result as damaged bytes, so the
    // returned list alone cannot tell the two apart.
    QCOMPARE(HexLang::loadArguments(HexLang::saveArguments({})), CommandArguments());
}

void TestHexLang::damagedCompiledBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Real saved bytes serve as the base, so each row derived from them breaks just one thing.
    // Cutting the final byte still leaves the first element whole, yet nothing of it may be
    // returned.
    const QByteArray good = HexLang::saveArguments(HexLang::compileCommand("01 %0"));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << good.left(good.size() - 1);
    QTest::newRow("count only") << hex("00000002");
    // The first four bytes, the true count of 2, are replaced by a claim of 2147483647 elements
    // while the data for two follows.
    QTest::newRow("forged count") << hex("7fffffff") + good.mid(4);
    QTest::newRow("negative count") << hex("ffffffff") + good.mid(4);
    // Three bytes cannot hold whole UTF-16 units, which take two bytes each.
    QTest::newRow("odd name length") << hex("00000001"
                                            "00000000"
                                            "00000000"
                                            "00000001"
                                            "00000000"
                                            "00"
                                            "00000003"
                                            "006100"
                                            "00");
    // Found by the fuzz harness (tests/fuzz): parsing a frame allocated the
    // stated width, here 2 GB, for every such element.
    QTest::newRow("element wider than its type") << hex("00000001"
                                                        "ffffffff"
                                                        "00000000"
                                                        "7fffffff"
                                                        "00000000"
                                                        "00"
                                                        "00000000"
                                                        "00");
    // A word has byte indexes 0 and 1; this element asks for index 2.
    QTest::newRow("byte outside its value") << hex("00000001"
                                                   "ffffffff"
                                                   "00000002"
                                                   "00000002"
                                                   "00000002"
                                                   "00"
                                                   "00000000"
                                                   "00");
    // Type code 0x63 is refused on loading, before such an element could reach sending or parsing.
    QTest::newRow("unknown type") << hex("00000001"
                                         "00000001"
                                         "00000063"
                                         "00000001"
                                         "00000000"
                                         "00"
                                         "00000000"
                                         "00");
}

void TestHexLang::damagedCompiledBytes()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexLang::loadArguments(bytes), CommandArguments());
}

// Runs the tests under QCoreApplication, so no display is needed. The moc include below is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestHexLang)
#include "tst_hexlang.moc"
