#pragma once
// The readout dialogue with an Energomera meter (IEC 62056-21 in a fixed
// form, 9600 baud 7E1 throughout): sign-on, option select, then five read
// commands whose answers carry the meter's values, and how those answers
// are read.
//
// An answer is ASCII text (the parity bit of each character, which a 7-bit
// port strips, is masked here as well) cut at every CR LF into pieces; a
// piece's value is the decimal number between its first "(" and the ")"
// that follows (0 when there is none).

#include <QByteArray>
#include <QVector>

namespace EnergomeraAnswer {

// The seven requests in dialogue order, as the meter expects them; the top
// bit of each character of the read commands is its even-parity bit. The
// read commands' check character is the sum of the 7-bit characters after
// SOH up to ETX, modulo 128, as these meters take it (not the exclusive-or
// of the standard).
inline constexpr int Steps = 7;
inline constexpr int FirstReadStep = 2;
QByteArray request(int step);

// Values of each read step (ET0PE, VOLTA, POWEP, FREQU, CURRE) and the key
// of each of the thirteen values in the result, in step order.
int valueCount(int step);
const char *key(int index);
inline constexpr int ValueCount = 13;

// The values the answer of a read step gives, as far as it has pieces.
// ET0PE ends in a piece holding ETX and the check character, which is
// dropped; the other answers give their first pieces. The answer begins
// where it names the step's register, so a late answer of the step before
// that came first is left out; one that names another register only gives
// nothing.
QVector<double> values(int step, const QByteArray &answer);

// What one answer may hold: more is cut (the meter's answers are far
// shorter).
inline constexpr int MaxAnswer = 4096;

}  // namespace EnergomeraAnswer
