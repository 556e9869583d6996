#include "energomeraanswer.h"

#include <QList>
#include <QString>

namespace EnergomeraAnswer {

namespace {

const char *const Requests[Steps] = {
    "2F3F210D0A",                  // /?! CR LF: sign-on, no device address
    "063035B10D0A",                // ACK 0 5 1 CR LF: normal protocol, 9600 baud, programming mode
    "81D2B182C5D43050C528A903B7",  // SOH R1 STX ET0PE() ETX check
    "81D2B18256CFCCD44128A9035F",  // VOLTA()
    "81D2B18250CFD7C55028A903E4",  // POWEP()
    "81D2B182C6D2C5D15528A9035C",  // FREQU()
    "81D2B182C355D2D2C528A9035A",  // CURRE()
};

const char *const Keys[ValueCount] = {"sum", "t0", "t1", "t2", "t3", "u0", "u1",
                                      "u2",  "p",  "f",  "i0", "i1", "i2"};

double pieceValue(const QByteArray &piece)
{
    const int open = piece.indexOf('(');
    if (open < 0)
        return 0;
    const int close = piece.indexOf(')', open + 1);
    if (close < 0)
        return 0;
    bool ok = false;
    const double v = QString::fromLatin1(piece.mid(open + 1, close - open - 1)).trimmed().toDouble(&ok);
    return ok ? v : 0;
}

// The register name a read command asks for, which its answer repeats.
QByteArray registerName(int step)
{
    const QByteArray r = request(step);
    const int stx = r.indexOf('\x82');
    const int open = r.indexOf('\x28');
    if (stx < 0 || open < stx)
        return QByteArray();
    QByteArray name = r.mid(stx + 1, open - stx - 1);
    for (char &c : name)
        c = char(quint8(c) & 0x7F);
    return name;
}

}  // namespace

QByteArray request(int step)
{
    return step >= 0 && step < Steps ? QByteArray::fromHex(Requests[step]) : QByteArray();
}

int valueCount(int step)
{
    switch (step) {
    case 2:
        return 5;
    case 3:
    case 6:
        return 3;
    case 4:
    case 5:
        return 1;
    default:
        return 0;
    }
}

const char *key(int index)
{
    return index >= 0 && index < ValueCount ? Keys[index] : "";
}

QVector<double> values(int step, const QByteArray &answer)
{
    const int n = valueCount(step);
    QByteArray text = answer.left(MaxAnswer);
    for (char &c : text)
        c = char(quint8(c) & 0x7F);
    // A late answer of another read may come first: the answer of this
    // step begins where it names its register. An answer that names only
    // another register is not this step's.
    const QByteArray own = registerName(step);
    const int at = own.isEmpty() ? -1 : text.indexOf(own + '(');
    if (at >= 0) {
        text = text.mid(at);
    } else {
        for (int other = FirstReadStep; other < Steps; ++other)
            if (other != step && text.contains(registerName(other) + '('))
                return {};
    }
    QList<QByteArray> pieces;
    int from = 0;
    for (;;) {
        const int end = text.indexOf("\r\n", from);
        if (end < 0) {
            pieces.append(text.mid(from));
            break;
        }
        pieces.append(text.mid(from, end - from));
        from = end + 2;
    }
    if (step == FirstReadStep && pieces.size() >= 2)
        pieces.removeLast();
    QVector<double> out;
    for (int i = 0; i < n && i < pieces.size(); ++i)
        out.append(pieceValue(pieces.at(i)));
    return out;
}

}  // namespace EnergomeraAnswer
