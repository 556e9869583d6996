#pragma once
// Figures the benchmark programs share: median and 99th percentile of a
// set of samples, the machine they ran on, and the result line that
// scripts/bench gathers into its table:
//     RESULT<TAB>bench<TAB>case<TAB>samples<TAB>median<TAB>p99<TAB>unit<TAB>note

#include <QFile>
#include <QString>
#include <QTextStream>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>

struct BenchStats
{
    int count = 0;
    double median = 0;
    double p99 = 0;
    double min = 0;
    double max = 0;
};

// Nearest-rank percentiles: p99 of fewer than 100 samples is the largest.
inline BenchStats benchStats(QVector<double> samples)
{
    BenchStats s;
    s.count = samples.size();
    if (samples.isEmpty())
        return s;
    std::sort(samples.begin(), samples.end());
    auto rank = [&](double p) {
        const int i = int(std::ceil(p * samples.size())) - 1;
        return samples.at(std::clamp(i, 0, samples.size() - 1));
    };
    const int n = samples.size();
    s.median = n % 2 ? samples.at(n / 2) : (samples.at(n / 2 - 1) + samples.at(n / 2)) / 2;
    s.p99 = rank(0.99);
    s.min = samples.first();
    s.max = samples.last();
    return s;
}

inline QString benchNumber(double v)
{
    if (std::fabs(v) >= 100)
        return QString::number(v, 'f', 0);
    if (std::fabs(v) >= 10)
        return QString::number(v, 'f', 1);
    return QString::number(v, 'f', 2);
}

inline void benchResult(const QString &bench, const QString &caseName, const BenchStats &s,
                        const QString &unit, const QString &note = QString())
{
    const QString line = QStringLiteral("RESULT\t%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                             .arg(bench, caseName)
                             .arg(s.count)
                             .arg(benchNumber(s.median), benchNumber(s.p99), unit, note);
    fputs(line.toUtf8().constData(), stdout);
    fflush(stdout);
}

// A single figure (no spread): shown as the median, p99 left empty.
inline void benchValue(const QString &bench, const QString &caseName, double value, const QString &unit,
                       const QString &note = QString())
{
    const QString line = QStringLiteral("RESULT\t%1\t%2\t1\t%3\t\t%4\t%5\n")
                             .arg(bench, caseName, benchNumber(value), unit, note);
    fputs(line.toUtf8().constData(), stdout);
    fflush(stdout);
}

// "8 x Intel(R) Xeon(R) ..., load 1.20 0.80 0.50"
inline QString benchMachine()
{
    QString model;
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    if (cpu.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpu.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
        }
    }
    QString load;
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    if (loadFile.open(QIODevice::ReadOnly))
        load = QString::fromUtf8(loadFile.readAll()).section(QLatin1Char(' '), 0, 2);
    return QStringLiteral("%1 x %2, load %3").arg(QThread::idealThreadCount()).arg(model, load);
}
