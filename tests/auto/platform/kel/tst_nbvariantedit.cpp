// The variant editor: values of each kind go in and come out with their
// type, typing changes the value with one signal, the read-only attribute
// locks the generic editor, and the editor is rebuilt only on a new type.

#include <kel/nbvariant_edit.h>
#include <kel/qvariantedit.h>
#include <neb/nbvaluetree.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

class tst_NBVariantEdit : public QObject
{
    Q_OBJECT

private slots:
    void keepsValueAndType_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("lamp"));
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-42);
        QTest::newRow("double") << QVariant(2.5);
        QTest::newRow("list") << QVariant(QStringList{"a", "b"});
        QTest::newRow("long long") << QVariant(qint64(1) << 40);
    }
    void keepsValueAndType()
    {
        QFETCH(QVariant, value);
        QWidget parent;
        auto *edit = new NBVariantEdit(&parent);
        QCOMPARE(edit->parentWidget(), &parent);
        QSignalSpy changed(edit, &NBVariantEdit::valueChanged);
        edit->setValue(NBVariant(value));
        QCOMPARE(edit->value().userType(), value.userType());
        QCOMPARE(edit->value().toQVariant(), value);
        QVERIFY(edit->genericEditor());
        QVERIFY(!edit->typedEditor());
        QCOMPARE(changed.count(), 0);
    }

    // Typed text becomes a value of the type; text that is none keeps the
    // last good value and is not reported.
    void typing_data()
    {
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<int>("reported");
        QTest::newRow("text") << QVariant(QStringLiteral("a")) << "hall" << QVariant(QStringLiteral("hall"))
                              << 1;
        QTest::newRow("list") << QVariant(QStringList{"x"}) << "a;b" << QVariant(QStringList{"a", "b"}) << 1;
        QTest::newRow("long long") << QVariant(qint64(7)) << "12" << QVariant(qint64(12)) << 1;
        QTest::newRow("letters for a number") << QVariant(qint64(7)) << "x1" << QVariant(qint64(7)) << 0;
    }
    void typing()
    {
        QFETCH(QVariant, start);
        QFETCH(QString, typed);
        QFETCH(QVariant, result);
        QFETCH(int, reported);
        NBVariantEdit edit;
        edit.setValue(NBVariant(start));
        QSignalSpy changed(&edit, &NBVariantEdit::valueChanged);
        auto *line = edit.findChild<QLineEdit *>();
        QVERIFY(line);
        line->clear();
        QTest::keyClicks(line, typed);
        QCOMPARE(edit.value().toQVariant(), result);
        QCOMPARE(changed.count() > 0 ? 1 : 0, reported);
        if (reported)
            QCOMPARE(changed.last().at(0), result);
    }

    void checkBoxAndSpin()
    {
        NBVariantEdit edit;
        QSignalSpy changed(&edit, &NBVariantEdit::valueChanged);
        edit.setValue(NBVariant(false));
        edit.findChild<QCheckBox *>()->setChecked(true);
        QCOMPARE(edit.value().toQVariant(), QVariant(true));
        QCOMPARE(changed.count(), 1);
        edit.setValue(NBVariant(3));
        edit.findChild<QSpinBox *>()->setValue(9);
        QCOMPARE(edit.value().toQVariant(), QVariant(9));
        QCOMPARE(changed.count(), 2);
    }

    void readOnly()
    {
        NBVariantEdit edit;
        edit.setValue(NBVariant(QStringLiteral("a")));
        QVERIFY(!edit.isReadOnly());
        edit.applyAttributes({{NBValueTree::Attribute::readOnly, NBVariant(true)}});
        QVERIFY(edit.isReadOnly());
        QVERIFY(!edit.genericEditor()->isEnabled());
        // Kept for the editor of a later type, and undone by false.
        edit.setValue(NBVariant(5));
        QVERIFY(!edit.genericEditor()->isEnabled());
        edit.applyAttributes({{NBValueTree::Attribute::readOnly, NBVariant(false)}});
        QVERIFY(edit.genericEditor()->isEnabled());
        QCOMPARE(edit.attributes().size(), 1);
    }

    // The same type keeps the editor (and the user's cursor in it).
    void rebuildsOnlyOnANewType()
    {
        NBVariantEdit edit;
        edit.setValue(NBVariant(QStringLiteral("a")));
        QPointer<QVariantEdit> first = edit.genericEditor();
        edit.setValue(NBVariant(QStringLiteral("b")));
        QCOMPARE(edit.genericEditor(), first.data());
        edit.setValue(NBVariant(1));
        QVERIFY(edit.genericEditor() != first);
        QVERIFY(!edit.isAncestorOf(first));
        QCOMPARE(edit.value().toQVariant(), QVariant(1));
        QTRY_VERIFY(first.isNull());
    }

    // A handler that answers an edit with a value of another type replaces
    // the editor whose signal is still running.
    void typeChangedFromTheSignal()
    {
        NBVariantEdit edit;
        edit.setValue(NBVariant(QStringLiteral("a")));
        connect(&edit, &NBVariantEdit::valueChanged, &edit, [&edit] { edit.setValue(NBVariant(5)); });
        QPointer<QLineEdit> line = edit.findChild<QLineEdit *>();
        QTest::keyClicks(line, "b");
        QCOMPARE(edit.value().toQVariant(), QVariant(5));
        QVERIFY(edit.findChild<QSpinBox *>());
        QVERIFY(!edit.isAncestorOf(line));
        QTRY_VERIFY(line.isNull());
    }
};

QTEST_MAIN(tst_NBVariantEdit)
#include "tst_nbvariantedit.moc"
