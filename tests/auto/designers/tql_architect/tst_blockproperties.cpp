// The block properties dialog on a scheme block of the test "Server"
// plug-in (an editor, actions that generate, apply, update and edit):
// what it shows, what reaches the block and when, the result the caller
// acts on, the configuration bytes through the editor and through files,
// and the Control shortcut. Boxes and file dialogs are answered from the
// event loop; the project database is a file of the test's folder.

#include <common/boxanswerer.h>
#include <common/propertydialog.h>
#include <common/schemerig.h>
#include <common/testfiles.h>
#include <kel/qvariantedit.h>
#include <shared/tqblockwidgetbase.h>
#include <tql_architect/block_editor_dialog.h>
#include <tql_architect/block_properties.h>
#include <tql_architect/designer_view.h>
#include <tql_architect/schemeprocess.h>
#include <tql_architect/server_data_generator.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace SchemeRig;
using PropertyDialog::actionButton;
using PropertyDialog::boxButton;
using PropertyDialog::rowEditor;

namespace {

// Looks the plug-in up afresh for each caller. The cases read its "ran", "lastAction" and
// "lastFlags" properties to learn what the dialog made it run. They use the result without a null
// check, relying on initTestCase having verified it.
QObject *serverPlugin()
{
    return core()->blockPlugin(QStringLiteral("Server"));
}
}  // namespace

// init builds a fresh view and block for each case, while the project, the plug-in object and its
// "ran" count last for the whole run. A case therefore reads "ran" before it acts and compares
// with that value plus one, never with a fixed number. What is visible or enabled while the dialog
// runs is copied into locals by the callback given to PropertyDialog::show and compared after the
// dialog has returned.
class tst_BlockProperties : public QObject
{
    Q_OBJECT

private slots:
    // The project has to be open before the type record is filled in. The three texts set here are
    // the ones formOfBlock expects in the dialog's labels.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(openProject(m_dir.path()));
        QVERIFY(serverPlugin());
        // A reference, so the assignments below change the record in the project storage and not a
        // copy of it.
        BlockType &server = core()->projectStorage.blockTypes[Server];
        server.group_name = QStringLiteral("Computers");
        server.vendor_name = QStringLiteral("Acme");
        server.description = QStringLiteral("The main server");
    }

    // Gives every case the same starting block: "note" is "first", "ready" is false, "id" is 7,
    // and there is no "__configuration__" property. Cases that need stored bytes add that property
    // themselves.
    void init()
    {
        m_view = new TQDesignerView;
        m_view->resize(600, 400);
        // The generator and the scheme process are both handed the new view, because cleanup
        // deleted the one the preceding case used.
        core()->generator->view = m_view;
        core()->schemeProcess->view = m_view;
        m_block = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("485")});
        m_block->addProperty(QStringLiteral("note"), QStringLiteral("first"));
        // False here is what keeps the "apply" action's button disabled until a case ticks the
        // property.
        m_block->addProperty(QStringLiteral("ready"), false);
        // editorRun expects this 7 again as the "address" property of the editor's widget.
        m_block->addProperty(QStringLiteral("id"), 7);
        m_editor = core()->blockEditor(m_block);
        QVERIFY(m_editor && m_editor->base);
    }

    // Only the view is deleted here. The block pointer is merely cleared, and m_editor is left as
    // it is because init fetches it again before the next case.
    void cleanup()
    {
        delete m_view;
        m_view = nullptr;
        m_block = nullptr;
    }

    // Called directly, without the helper that drives a running dialog: a null block must give 0
    // at once. If the dialog opened here, nothing in this case would close it.
    void nullBlock()
    {
        BlockProperties dialog;
        QCOMPARE(dialog.show(nullptr), 0);
        QVERIFY(!dialog.isVisible());
    }

    void formOfBlock()
    {
        BlockProperties dialog;
        QCOMPARE(dialog.objectName(), QString("BlockProperties"));
        QCOMPARE(dialog.windowTitle(), QString("TQ Architect - Block properties"));
        QVERIFY(!dialog.windowIcon().isNull());
        QStringList shown;
        // Starts as true, so the check for false below also fails if the callback never ran.
        bool applyEnabled = true;
        const int result = PropertyDialog::show(dialog, m_block, [&] {
            shown << dialog.labelID->text() << dialog.labelName->text() << dialog.labelGroup->text()
                  << dialog.labelVendor->text() << dialog.labelDescription->text();
            // Visibility has to be read while the dialog runs, since the children of a closed
            // dialog count as not visible whatever the form decided for them.
            for (QWidget *w :
                 {static_cast<QWidget *>(dialog.buttonEditDB), static_cast<QWidget *>(dialog.groupProps),
                  static_cast<QWidget *>(dialog.groupConfiguration),
                  static_cast<QWidget *>(dialog.groupActions)})
                shown << (w->isVisible() ? "shown" : "hidden");
            shown << QString::number(dialog.actions_->findChildren<QPushButton *>().size());
            applyEnabled = actionButton(dialog, "apply")->isEnabled();
            boxButton(dialog, QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(result, 0);
        QCOMPARE(shown, QStringList({"1", "Server", "Computers", "Acme", "The main server", "shown", "shown",
                                     "shown", "shown", "4"}));
        QVERIFY(!applyEnabled);  // "ready" is false
        // Cancel on an untouched dialog must leave no trace, not even an empty configuration
        // property.
        QVERIFY(!m_block->isPropertyExists("__configuration__"));
    }

    void blockOfPluginTypes()
    {
        // Source 1 has no database record to edit; this type has no plug-in
        // record there, so no editor and no actions either.
        m_block->setData(2001, 1);
        BlockProperties dialog;
        QStringList shown;
        const int result = PropertyDialog::show(dialog, m_block, [&] {
            for (QWidget *w : {static_cast<QWidget *>(dialog.buttonEditDB),
                               static_cast<QWidget *>(dialog.groupConfiguration),
                               static_cast<QWidget *>(dialog.groupActions)})
                shown << (w->isVisible() ? "shown" : "hidden");
            shown << dialog.labelID->text();
            boxButton(dialog, QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(result, 1);
        QCOMPARE(shown, QStringList({"hidden", "hidden", "hidden", "0"}));
        // OK still stores the (empty) configuration bytes.
        const PropertyStorage::Property stored = m_block->propertyByName("__configuration__");
        // An invalid property would mean that nothing was stored. Valid with an empty value shows
        // that OK wrote the property even though this block has no editor.
        QVERIFY(stored.isValid());
        QVERIFY(stored.value.toByteArray().isEmpty());
        QCOMPARE(stored.flags, 6);
    }

    // The click on the action is the only input: no box button is pressed, so the action itself
    // must end the dialog, with result 1.
    void generateActionWritesBothFilesAndCloses()
    {
        m_block->addProperty(QStringLiteral("dat_file"), QStringLiteral("house.dat"));
        m_block->addProperty(QStringLiteral("cm_file"), QStringLiteral("house.cm"));
        // QFileInfo::size gives 0 for a file that does not exist. With older files removed first,
        // a size above 0 further down proves that this run wrote them.
        QFile::remove(m_dir.filePath("house.dat"));
        QFile::remove(m_dir.filePath("house.cm"));
        const int ran = serverPlugin()->property("ran").toInt();
        BlockProperties dialog;
        const int result =
            PropertyDialog::show(dialog, m_block, [&] { actionButton(dialog, "generate")->click(); });
        // The result is 1 although the block's properties were not saved, so 1 does not by itself
        // mean that the edits were stored.
        QCOMPARE(result, 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(serverPlugin()->property("ran").toInt(), ran + 1);
        QCOMPARE(serverPlugin()->property("lastAction").toString(), QString("generate"));
        QVERIFY(QFileInfo(m_dir.filePath("house.dat")).size() > 0);
        QVERIFY(QFileInfo(m_dir.filePath("house.cm")).size() > 0);
        // The action did not ask for the edits: nothing was saved.
        QVERIFY(!m_block->isPropertyExists("__configuration__"));
    }

    // Steps are words separated by spaces and carried out in order. The result tells whether
    // anything took effect, not how the dialog was closed: "import cancel" gives 0 because the
    // imported bytes never left the dialog, while "import apply cancel" gives 1 because Apply had
    // already stored them.
    void resultOfChanges_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QByteArray>("configuration");
        QTest::newRow("cancel") << "cancel" << 0 << "first" << QByteArray("stored");
        QTest::newRow("import, cancel") << "import cancel" << 0 << "first" << QByteArray("stored");
        QTest::newRow("import, apply, cancel")
            << "import apply cancel" << 1 << "first" << QByteArray("imported");
        // Reset drops the imported bytes and shows the block's own again, so OK writes "stored"
        // over "stored". The result is still 1, since OK counts as a change without comparing.
        QTest::newRow("import, reset, ok") << "import boxreset ok" << 1 << "first" << QByteArray("stored");
        // Resetting to the type's defaults reaches the block at once. Cancel cannot take it back,
        // so the note and the configuration are empty and the result is 1.
        QTest::newRow("reset to default, cancel") << "recreate cancel" << 1 << "" << QByteArray();
        // The action changes the block directly, so its new note outlives Cancel and the result is
        // 1. The configuration is left alone.
        QTest::newRow("update action, cancel") << "update cancel" << 1 << "updated" << QByteArray("stored");
    }

    void resultOfChanges()
    {
        QFETCH(QString, steps);
        QFETCH(int, result);
        QFETCH(QString, note);
        QFETCH(QByteArray, configuration);
        m_block->addProperty("__configuration__", QByteArray("stored"), QString(), 6);
        const QString imported = m_dir.filePath("imported.srv");
        QVERIFY(TestFiles::writeFile(imported, "imported"));
        BoxAnswerer answerer;
        // Import asks for a file name, and the answerer supplies this path from the event loop
        // while the dialog waits.
        answerer.setFile(imported);
        BlockProperties dialog;
        const int got = PropertyDialog::show(dialog, m_block, [&] {
            // The last word of a row must close the dialog, or the run would not end. A word that
            // matches no branch falls through to Cancel, so a new kind of step needs its own
            // branch before a row can use it.
            for (const QString &step : steps.split(' ')) {
                if (step == "import")
                    dialog.buttonImport->click();
                else if (step == "apply")
                    boxButton(dialog, QDialogButtonBox::Apply)->click();
                else if (step == "boxreset")
                    boxButton(dialog, QDialogButtonBox::Reset)->click();
                else if (step == "recreate")
                    dialog.buttonRecreate->click();
                else if (step == "update")
                    actionButton(dialog, "update")->click();
                else if (step == "ok")
                    boxButton(dialog, QDialogButtonBox::Ok)->click();
                else
                    boxButton(dialog, QDialogButtonBox::Cancel)->click();
            }
        });
        QCOMPARE(got, result);
        QCOMPARE(m_block->propertyValueByName("note").toString(), note);
        QCOMPARE(m_block->propertyValueByName("__configuration__").toByteArray(), configuration);
        // "ready" was added to the block by init and is not among the type's own properties, so it
        // must be gone, while "name" is back with the type's value.
        if (steps.startsWith("recreate")) {
            // Every user property comes from the type again.
            QCOMPARE(m_block->propertyValueByName("name").toString(), QString("server"));
            QVERIFY(!m_block->isPropertyExists("ready"));
        }
    }

    void exportAndImportRoundTrip()
    {
        // The length is given explicitly because the data starts with a zero byte, at which a
        // plain C string would end. The zero and 0xff bytes would also expose any step that
        // treated the configuration as text.
        const QByteArray bytes("\x00\x01 configuration \xff\r\n", 19);
        m_block->addProperty("__configuration__", bytes, QString(), 6);
        const QString path = m_dir.filePath("block.srv");
        // A longer file of that name is replaced whole.
        QVERIFY(TestFiles::writeFile(path, QByteArray(500, 'x')));
        BoxAnswerer answerer(QMessageBox::Yes);  // yes, replace the file
        answerer.setFile(path);
        BlockProperties dialog;
        QByteArray afterImport;
        const int result = PropertyDialog::show(dialog, m_block, [&] {
            dialog.buttonExport->click();
            // Another configuration in the dialog, then the file back.
            QVERIFY(TestFiles::writeFile(m_dir.filePath("other.srv"), "other"));
            // Importing different bytes first makes the second import count: without it, the
            // dialog would already hold the expected bytes and an import that did nothing would
            // pass.
            answerer.setFile(m_dir.filePath("other.srv"));
            dialog.buttonImport->click();
            answerer.setFile(path);
            dialog.buttonImport->click();
            afterImport = dialog.configuration();
            boxButton(dialog, QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(result, 1);
        // The file held 500 bytes before the export. If the export overwrote only its beginning,
        // the leftover x bytes would make this comparison fail.
        QCOMPARE(TestFiles::readFile(path), bytes);
        QCOMPARE(afterImport, bytes);
        QCOMPARE(m_block->propertyValueByName("__configuration__").toByteArray(), bytes);
        QCOMPARE(answerer.fileTitles, QStringList({"Export", "Import", "Import"}));
    }

    // The two rows fail at different points: in the first the file cannot be opened because its
    // folder is missing, in the second it can be written only in part. The %1 in each message is
    // replaced by the full path in the case itself.
    void exportFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder missing") << "missing/block.srv" << false << "Can`t open file \"%1\"!";
        QTest::newRow("short write") << "block.srv" << true << "Can`t write \"%1\"!";
    }

    void exportFailures()
    {
        QFETCH(QString, file);
        QFETCH(bool, limited);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(file);
        QFile::remove(path);
        if (limited)
            QVERIFY(TestFiles::writeFile(path, "earlier export"));
        // 4096 bytes are far above the limit of 100 set below, so the limited export cannot be
        // completed.
        m_block->addProperty("__configuration__", QByteArray(4096, 'c'), QString(), 6);
        BoxAnswerer answerer(QMessageBox::Yes);
        answerer.setFile(path);
        BlockProperties dialog;
        PropertyDialog::show(dialog, m_block, [&] {
            if (limited) {
                // The limit is confined to this block, so it surrounds the export and nothing
                // after it.
                TestFiles::FileSizeLimit limit(100);
                QVERIFY(limit.ok());
                dialog.buttonExport->click();
            } else {
                dialog.buttonExport->click();
            }
            boxButton(dialog, QDialogButtonBox::Cancel)->click();
        });
        // Only the last box is compared, because a question about replacing the existing file may
        // come before the error.
        QCOMPARE(answerer.texts.last(), message.arg(path));
        QCOMPARE(answerer.titles.last(), QString("Export"));
        // An earlier file stays whole.
        if (limited)
            QCOMPARE(TestFiles::readFile(path), QByteArray("earlier export"));
        else
            QVERIFY(!QFileInfo::exists(path));
    }

    // "good" is accepted by the editor, "bad bytes" are refused with a warning. The third row
    // holds the important rule: bytes the editor could not read stay in the block unless the user
    // really edits, so opening the editor and closing it again must not replace them with the
    // editor's defaults.
    void editorRun_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("userEdits");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("warned");
        QTest::newRow("read, untouched") << QByteArray("good") << false << QByteArray("good") << false;
        QTest::newRow("read, edited") << QByteArray("good") << true << QByteArray("edited") << false;
        QTest::newRow("refused, untouched")
            << QByteArray("bad bytes") << false << QByteArray("bad bytes") << true;
        QTest::newRow("refused, edited") << QByteArray("bad bytes") << true << QByteArray("edited") << true;
    }

    void editorRun()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, userEdits);
        QFETCH(QByteArray, expected);
        QFETCH(bool, warned);
        m_block->addProperty("__configuration__", stored, QString(), 6);
        BoxAnswerer answerer;
        // Held by pointer so that the dialog can be destroyed before the case ends, which the last
        // check needs.
        auto dialogOwner = std::make_unique<BlockProperties>();
        BlockProperties &dialog = *dialogOwner;
        TQBlockWidgetBase *base = m_editor->base;
        QByteArray inEditor;
        bool editorShown = false;
        const int result = PropertyDialog::show(dialog, m_block, [&] {
            // Set up before the click on Edit, because the block editor then runs its own event
            // loop and the code after the click waits until it is closed. The driver answers from
            // inside that loop.
            DialogDriver<BlockEditorDialog> editor(
                [&](BlockEditorDialog *shownEditor) {
                    if (shownEditor != dialog.editorDialog())
                        return;
                    editorShown = true;
                    // Taken before any edit, so it shows what the editor made of the stored bytes.
                    inEditor = base->save();
                    if (userEdits) {
                        // Loading alone only changes what the editor holds. The changed signal
                        // after it stands for the user's edit, and the rows with edits expect the
                        // new bytes to reach the block.
                        base->load("edited");
                        emit base->changeNotifier->changed();
                    }
                    dialog.editorDialog()->reject();
                },
                5000);
            dialog.buttonEdit->click();
            boxButton(dialog, QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(result, 1);
        QVERIFY(editorShown);
        QCOMPARE(base->deviceWidget, static_cast<DeviceWidget *>(dialog.editorDialog()->widgetDevice));
        QCOMPARE(m_editor->widget->property("address").toInt(), 7);
        // After a refusal the editor shows its defaults. In the row "refused, untouched" it holds
        // "defaults" here, yet the block must still end with "bad bytes".
        QCOMPARE(inEditor, warned ? QByteArray("defaults") : stored);
        QCOMPARE(answerer.texts.size(), warned ? 1 : 0);
        QCOMPARE(m_block->propertyValueByName("__configuration__").toByteArray(), expected);
        // The editor never keeps the widget of a dialog that is gone.
        dialogOwner.reset();
        QVERIFY(!base->deviceWidget);
    }

    void applyingActionSeesTypedValues()
    {
        BlockProperties dialog;
        bool enabledAfterTyping = false;
        // Starts as true, the opposite of what is expected, so a callback that stopped early
        // cannot pass the check.
        bool storedWhileTyping = true;
        const int ran = serverPlugin()->property("ran").toInt();
        const int result = PropertyDialog::show(dialog, m_block, [&] {
            QVariantEdit *ready = rowEditor(dialog, *m_block, "ready");
            QVERIFY(ready);
            QCheckBox *box = ready->findChild<QCheckBox *>();
            QVERIFY(box);
            box->click();  // as the user ticks it
            enabledAfterTyping = actionButton(dialog, "apply")->isEnabled();
            // The button is enabled by the value ticked in the dialog while the block still holds
            // false. Only the click on the action below brings the value into the block.
            storedWhileTyping = m_block->propertyValueByName("ready").toBool();
            actionButton(dialog, "apply")->click();
            boxButton(dialog, QDialogButtonBox::Cancel)->click();
        });
        QVERIFY(enabledAfterTyping);
        QVERIFY(!storedWhileTyping);
        QCOMPARE(serverPlugin()->property("ran").toInt(), ran + 1);
        QCOMPARE(serverPlugin()->property("lastAction").toString(), QString("apply"));
        // The action saved first; Cancel keeps it.
        QVERIFY(m_block->propertyValueByName("ready").toBool());
        // Cancel closed the dialog, but the action had already saved, so the caller is told of a
        // change.
        QCOMPARE(result, 1);
    }

    // The button does three things in one click: it emits the type's id once, stores the
    // configuration as OK does, and closes the dialog with 1.
    void editDatabase()
    {
        BlockProperties dialog;
        QList<int> asked;
        connect(&dialog, &BlockProperties::editDatabaseBlock, this, [&](int id) { asked << id; });
        const int result = PropertyDialog::show(dialog, m_block, [&] { dialog.buttonEditDB->click(); });
        QCOMPARE(result, 1);
        QCOMPARE(asked, QList<int>({Server}));
        QVERIFY(m_block->isPropertyExists("__configuration__"));
    }

    void controlDoubleClickRunsEdit()
    {
        BlockProperties dialog;
        QList<int> results;
        // The dialog is run from inside the double click's own handling, so the simulated double
        // click below returns only after show has come back and its result is in the list.
        connect(m_view, &BlockView::blockDoubleClicked, this,
                [&](BlockItem *block) { results << dialog.show(block); });
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        // Centring scrolls the view, so it must come before the point is mapped. A position worked
        // out earlier could miss the block.
        m_view->centerOn(m_block);
        const QPoint at = m_view->mapFromScene(m_block->sceneBoundingRect().center());
        const int ran = serverPlugin()->property("ran").toInt();
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        // Nothing held any more, for the cases after this one.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        // One entry means that the double click opened the dialog once. Nothing in the case
        // presses a button, so the Control key alone made it run the action and close.
        QCOMPARE(results, QList<int>({1}));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(serverPlugin()->property("ran").toInt(), ran + 1);
        QCOMPARE(serverPlugin()->property("lastAction").toString(), QString("edit"));
        // The plug-in's own "edit" action, with its flags (none).
        QCOMPARE(serverPlugin()->property("lastFlags").toInt(), 0);
    }

private:
    // Holds the project database and the files the cases import, export and generate. It is shared
    // by all cases, so a case that depends on a file being absent removes it first.
    QTemporaryDir m_dir;
    TQDesignerView *m_view = nullptr;
    // Borrowed from the view's scheme and never deleted here. It is valid only between init and
    // cleanup.
    BlockItem *m_block = nullptr;
    // Obtained from the core for the current block and not deleted by the test.
    TQDesignerCore::Editor *m_editor = nullptr;
};

QTEST_MAIN(tst_BlockProperties)
#include "tst_blockproperties.moc"
