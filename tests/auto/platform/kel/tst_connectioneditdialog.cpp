// The modal connection editor: what the form shows, what an accepted run
// writes back (renamed and removed devices followed by the filters,
// normalised paths), a cancelled run and a refused form leaving the model
// as it was.

#include <common/boxanswerer.h>
#include <common/dialogdriver.h>
#include <kel/connectioneditdialog.h>
#include <neb/nbiodevice.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

// A parse failure is only logged and the model is returned as it stands, so a test sees it as
// values that do not match rather than as an error of its own.
NBConnectionModel parse(const QByteArray &text)
{
    NBConnectionModel model;
    QString error;
    if (!NBConnectionModel::fromText(text, &model, &error))
        qWarning() << error;
    return model;
}

// Returned as text, not as a model, because setModel() takes text and model() gives it back: the
// tests compare whole documents, so a lost filter or a changed path shows up without a check for
// each field.
QByteArray sampleModel()
{
    NBConnectionModel model;
    model.name = QStringLiteral("house");
    // bus1 as written by hand, not in its canonical form.
    model.devices = {{"bus1", "ser:///dev/ttyS1:9600"}, {"bus2", "file:///tmp/bus2.bin"}};
    NBConnectionModel::Filter filter;
    filter.name = QStringLiteral("frames");
    filter.devices = QStringList{"bus1", "bus2"};
    filter.header = QByteArray("\x55", 1);
    filter.payloadSize = 4;
    model.filters = {filter};
    return model.toText();
}

// exec() blocks until the dialog is closed, so the steps of the test go in as a second function
// that runs while the dialog is open. One of those steps has to close the dialog, by an accepted
// OK or by reject(). The result is that of exec().
int runWith(ConnectionEditDialog &dialog, const std::function<void()> &inside)
{
    return DialogDriver<ConnectionEditDialog>::run(
        dialog, [&] { return dialog.exec(); }, inside);
}

// Changes the item directly, without opening a cell editor. The cell must already have an item,
// since item() returns null for a row or column that is not there.
void setCell(ConnectionEditDialog &dialog, int row, int column, const QString &text)
{
    dialog.findChild<QTableWidget *>("tableDevices")->item(row, column)->setText(text);
}

QPushButton *okButton(ConnectionEditDialog &dialog)
{
    return dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
}

}  // namespace

class tst_ConnectionEditDialog : public QObject
{
    Q_OBJECT

private slots:
    void formShowsModel()
    {
        ConnectionEditDialog dialog;
        QVERIFY(dialog.setModel(sampleModel()));
        QCOMPARE(dialog.findChild<QLineEdit *>("lineName")->text(), QString("house"));
        auto *table = dialog.findChild<QTableWidget *>("tableDevices");
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(1, 0)->text(), QString("bus2"));
        QCOMPARE(table->item(1, 1)->text(), QString("file:///tmp/bus2.bin"));
        // With nothing edited, the text must come back byte for byte, the hand-written path of
        // bus1 included.
        QCOMPARE(dialog.model(), sampleModel());

        // Called outside a run, addDevice() and setName() reach both the widgets and model() at
        // once; no OK is needed for them.
        dialog.addDevice("auto0", "file:///tmp/a.bin");
        dialog.setName("villa");
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(dialog.findChild<QLineEdit *>("lineName")->text(), QString("villa"));
        QCOMPARE(parse(dialog.model()).devices.last().name, QString("auto0"));
    }

    void damagedModelLeavesEditorEmpty()
    {
        ConnectionEditDialog dialog;
        dialog.setModel(sampleModel());
        // Has to be set up before the call that warns. The test also fails if the announced
        // message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ConnectionEdit::setModel\\] Error"));
        // The text breaks off inside the first device. The sample loaded just before does not
        // survive the refusal: devices, table and name must all be empty afterwards.
        QVERIFY(!dialog.setModel("{\"devices\":[{\"name\""));
        QVERIFY(dialog.connectionEdit()->devices().isEmpty());
        QCOMPARE(dialog.findChild<QTableWidget *>("tableDevices")->rowCount(), 0);
        QVERIFY(dialog.findChild<QLineEdit *>("lineName")->text().isEmpty());
    }

    void acceptedEditsBecomeModel()
    {
        ConnectionEditDialog dialog;
        dialog.setModel(sampleModel());
        const int result = runWith(dialog, [&] {
            // The spaces around the name are dropped on accepting: "  villa " becomes "villa".
            dialog.findChild<QLineEdit *>("lineName")->setText("  villa ");
            setCell(dialog, 0, 0, "line1");  // renamed: the filter follows
            auto *table = dialog.findChild<QTableWidget *>("tableDevices");
            // Remove works on the current row, so bus2 in row 1 is made current first.
            table->setCurrentCell(1, 0);
            dialog.findChild<QToolButton *>("buttonRemove")->click();  // bus2 goes
            dialog.findChild<QToolButton *>("buttonAdd")->click();
            // The new device takes row 1, which bus2 left, and is named dev1; in an empty table
            // the same button gives dev0. A failing check here returns from the lambda only, not
            // from the test function.
            QCOMPARE(table->item(1, 0)->text(), QString("dev1"));
            setCell(dialog, 1, 1, "ser:///dev/ttyUSB0:115200");
            okButton(dialog)->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        const NBConnectionModel model = parse(dialog.model());
        QCOMPARE(model.name, QString("villa"));
        QCOMPARE(model.devices.size(), 2);
        QCOMPARE(model.devices.at(0).name, QString("line1"));
        // An untouched path stays as the model had it; a typed one is made
        // canonical.
        QCOMPARE(model.devices.at(0).fullPath, QString("ser:///dev/ttyS1:9600"));
        QCOMPARE(model.devices.at(1).name, QString("dev1"));
        QCOMPARE(model.devices.at(1).fullPath, NBIODevice::normalizeFullPath("ser:///dev/ttyUSB0:115200"));
        // Makes sure that the typed path really differs from its canonical form. Otherwise the
        // comparison above would hold even if nothing were normalised.
        QVERIFY(model.devices.at(1).fullPath != QString("ser:///dev/ttyUSB0:115200"));
        QCOMPARE(model.filters.size(), 1);
        // The filter began with bus1 and bus2. The rename turns the first into line1 and the
        // removal takes the second out, which leaves one name.
        QCOMPARE(model.filters.at(0).devices, QStringList({"line1"}));
        QCOMPARE(model.filters.at(0).payloadSize, 4);
    }

    void cancelKeepsModel()
    {
        ConnectionEditDialog dialog;
        dialog.setModel(sampleModel());
        const int result = runWith(dialog, [&] {
            setCell(dialog, 0, 0, "changed");
            dialog.findChild<QLineEdit *>("lineName")->setText("other");
            // Closes the dialog from inside the run, so exec() returns Rejected and the edits
            // above are dropped.
            dialog.reject();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(dialog.model(), sampleModel());
        // The next run starts from the model, not from the dropped edits.
        QCOMPARE(dialog.findChild<QTableWidget *>("tableDevices")->item(0, 0)->text(), QString("bus1"));
        QCOMPARE(dialog.findChild<QLineEdit *>("lineName")->text(), QString("house"));
    }

    void refusedForm_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The message counts devices from 1, so table row 1 is "Device 2". A name of spaces alone
        // counts as none.
        QTest::newRow("empty name") << 1 << 0 << "  "
                                    << "Device 2 has no name.";
        // Row 0 already holds bus1, so giving row 1 the same name makes the pair.
        QTest::newRow("name twice") << 1 << 0 << "bus1"
                                    << "The device name \"bus1\" is given twice.";
        QTest::newRow("no kind") << 0 << 1 << "/dev/ttyS1"
                                 << "The path of device \"bus1\" is not a device path (kind://settings).";
        QTest::newRow("empty path") << 1 << 1 << ""
                                    << "The path of device \"bus2\" is not a device path (kind://settings).";
    }

    void refusedForm()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Must exist before OK is clicked: the click opens a warning box and returns only once
        // that box is answered. The texts of the boxes are kept for the check below.
        BoxAnswerer answerer;
        ConnectionEditDialog dialog;
        dialog.setModel(sampleModel());
        // Both values are taken while the dialog runs. After exec() has returned the dialog is
        // hidden, and isVisible() would say nothing about the refusal.
        bool stayedOpen = false;
        int currentRow = -1;
        const int result = runWith(dialog, [&] {
            setCell(dialog, row, column, text);
            okButton(dialog)->click();  // the warning box is answered inside
            stayedOpen = dialog.isVisible();
            currentRow = dialog.findChild<QTableWidget *>("tableDevices")->currentRow();
            // A refused OK leaves exec() running, so the run has to be ended here.
            dialog.reject();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(stayedOpen);
        // setCell() does not move the current cell, so finding it on the edited row shows that the
        // refusal leads the user to the faulty device.
        QCOMPARE(currentRow, row);
        // Comparing the whole list also proves that one box was shown and not several.
        QCOMPARE(answerer.texts, QStringList({message}));
        QCOMPARE(dialog.model(), sampleModel());
    }

    void pathsOfUnknownKindsSurvive()
    {
        // Kinds registered by plug-ins this process did not load.
        ConnectionEditDialog dialog;
        // No model is set here, so the run starts from an empty table and the added device lands
        // in row 0.
        const int result = runWith(dialog, [&] {
            dialog.findChild<QToolButton *>("buttonAdd")->click();
            setCell(dialog, 0, 1, "eth://TCP:10.0.0.5:502");
            okButton(dialog)->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        const NBConnectionModel model = parse(dialog.model());
        QCOMPARE(model.devices.size(), 1);
        QCOMPARE(model.devices.at(0).name, QString("dev0"));
        QCOMPARE(model.devices.at(0).fullPath, NBIODevice::normalizeFullPath("eth://TCP:10.0.0.5:502"));
        QVERIFY(model.name.isEmpty());
    }
};

QTEST_MAIN(tst_ConnectionEditDialog)
#include "tst_connectioneditdialog.moc"
