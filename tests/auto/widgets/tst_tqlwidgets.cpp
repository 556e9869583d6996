// The panel widgets' records in the widget-class registry: each one makes
// the class it names, and names a header and a Designer template that fit it.

#include <kel/widgetregistry.h>
#include <widgets/tqlwidgets.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

class tst_TQLWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TQLWidgets::registerClasses();
        // A second call adds nothing and logs nothing.
        const int count = KEL::WidgetRegistry::instance()->classNames().size();
        TQLWidgets::registerClasses();
        QCOMPARE(KEL::WidgetRegistry::instance()->classNames().size(), count);
    }

    void records_data()
    {
        QTest::addColumn<QString>("className");
        for (const KEL::WidgetClassInfo &info : TQLWidgets::classes())
            QTest::newRow(qPrintable(info.className)) << info.className;
    }
    void records()
    {
        QFETCH(QString, className);
        const KEL::WidgetClassInfo info = KEL::WidgetRegistry::instance()->classInfo(className);
        QCOMPARE(info.className, className);

        QWidget parent;
        QWidget *widget = KEL::WidgetRegistry::instance()->create(className, &parent);
        QVERIFY(widget);
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QCOMPARE(widget->parentWidget(), &parent);

        const QDir sources(qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + QStringLiteral("/../../../src"));
        QVERIFY2(QFile::exists(sources.filePath(info.includeFile)), qPrintable(info.includeFile));
        QCOMPARE(info.group, QStringLiteral("TQL Widgets"));
        QVERIFY(!info.container);

        // The template is one widget element of this class, children aside.
        QXmlStreamReader xml(info.domXml);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name().toString(), QStringLiteral("widget"));
        QCOMPARE(xml.attributes().value("class").toString(), className);
        QVERIFY(!xml.attributes().value("name").isEmpty());
        xml.skipCurrentElement();
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }
};

QTEST_MAIN(tst_TQLWidgets)
#include "tst_tqlwidgets.moc"
