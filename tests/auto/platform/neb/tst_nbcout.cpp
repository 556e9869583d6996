#include <QtTest>

#include <neb/nbcout.h>

#include <cstdio>

class tst_NBCout : public QObject
{
    Q_OBJECT
private slots:
    void lineForm();
    void debugSwitch();
};

static QByteArray contentOf(FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, int(n));
    return out;
}

void tst_NBCout::lineForm()
{
    FILE *f = std::tmpfile();
    QVERIFY(f);
    {
        NBCout out(f);
        // Not a terminal: styles add nothing.
        out << NBCout::Bold << "Found package for" << 1 << QStringLiteral("x86_64") << NBCout::Default << "("
            << QString::fromUtf8("1.5 KB") << ")";
    }
    NBCout(f) << "second" << true << 2.5;
    QCOMPARE(contentOf(f), QByteArray("Found package for 1 x86_64 ( 1.5 KB )\nsecond true 2.5\n"));
    std::fclose(f);
}

void tst_NBCout::debugSwitch()
{
    QVERIFY(NBCout::isDebugEnabled());
    NBCout::setDebugEnabled(false);
    QVERIFY(!NBCout::isDebugEnabled());
    FILE *f = std::tmpfile();
    QVERIFY(f);
    NBCout(f, NBCout::isDebugEnabled()) << "hidden";
    nbDebug() << "hidden too";
    NBCout::setDebugEnabled(true);
    NBCout(f, NBCout::isDebugEnabled()) << "shown";
    QCOMPARE(contentOf(f), QByteArray("shown\n"));
    std::fclose(f);
}

QTEST_APPLESS_MAIN(tst_NBCout)
#include "tst_nbcout.moc"
