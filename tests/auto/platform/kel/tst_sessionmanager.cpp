// The session file: every kind of registered widget by object name, own
// values and the session hooks, several managers on one file, and files of
// the older data-stream form.

#include <kel/qnbconfig.h>
#include <kel/sessionmanager.h>

#include <common/testfiles.h>

#include <QAction>
#include <QCheckBox>
#include <QDataStream>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// The widgets of a small window, registered by object name.
struct Widgets
{
    // The object names matter: the session builds its keys from them, such as "tab/tabs" or
    // "checked/checkNight".
    Widgets()
    {
        window.setObjectName("Main");
        tabs.setObjectName("tabs");
        pages.setObjectName("pages");
        // Three pages make 0 to 2 the valid indexes, so the tests can restore 2 and 1 and offer 9
        // as out of range.
        for (int i = 0; i < 3; ++i) {
            tabs.addTab(new QWidget, QString::number(i));
            pages.addWidget(new QWidget);
        }
        check.setObjectName("checkNight");
        button.setObjectName("buttonHex");
        // A tool button, like an action, ignores setChecked() until it is checkable; a check box
        // is checkable from the start.
        button.setCheckable(true);
        action.setObjectName("actionQuery");
        action.setCheckable(true);
        spin.setObjectName("spinAddress");
        spin.setRange(0, 63);
        dialog.setObjectName("Dialog");
    }
    // Makes one entry for each of the eight widgets, the number widgetsComeBack() expects from
    // entryCount(). The window's name is passed by hand, the other calls leave it to the object
    // name.
    void registerWith(SessionManager &session)
    {
        session.addEntry("Main", &window);
        session.addTabWidget(&tabs);
        session.addStackedWidget(&pages);
        session.addButton(&check);
        session.addButton(&button);
        session.addAction(&action);
        session.addSpinBox(&spin);
        session.addMainWidget(&dialog);
    }

    QMainWindow window;
    QTabWidget tabs;
    QStackedWidget pages;
    QCheckBox check;
    QToolButton button;
    QAction action{nullptr};
    QSpinBox spin;
    QWidget dialog;
};

// Builds the bytes of the older session file from a map. The stream version is fixed, so the bytes
// don't change with the default of the Qt that runs the test.
QByteArray dataStreamForm(const QVariantMap &map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(12);
    out << map;
    return bytes;
}

}  // namespace

// Runs the session manager against real files, each test in a temporary folder of its own. Most
// tests change widgets or values, save, and then look at the result through a second manager or by
// reading the file with QNBConfig, so that what is checked comes from the file and not from
// memory.
class tst_SessionManager : public QObject
{
    Q_OBJECT

private slots:
    void widgetsComeBack()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("session");
        {
            // The widgets and the manager of this block are gone before the file is read, so
            // nothing but the file can carry the values to the second set.
            Widgets w;
            SessionManager session(file);
            w.registerWith(session);
            QCOMPARE(session.entryCount(), 8);
            w.window.resize(500, 300);
            w.tabs.setCurrentIndex(2);
            w.pages.setCurrentIndex(1);
            w.check.setChecked(true);
            w.button.setChecked(true);
            w.action.setChecked(true);
            w.spin.setValue(17);
            w.dialog.resize(200, 100);
            QVERIFY(session.save());
        }
        // Reads the file without a manager, which pins the key names and the type letters as well
        // as the values.
        QNBConfig text(file);
        QCOMPARE(text.getValue("tab/tabs").value(), QStringLiteral("2"));
        QCOMPARE(text.getValue("checked/checkNight").type(), QStringLiteral("b"));
        QCOMPARE(text.getValue("window/Main").type(), QStringLiteral("x"));

        // A fresh set starts at index 0, unchecked and with 0 in the spin box, so each value
        // compared below differs from its default.
        Widgets w;
        SessionManager session(file);
        w.registerWith(session);
        QVERIFY(session.load(false));
        QCOMPARE(w.window.size(), QSize(500, 300));
        QCOMPARE(w.tabs.currentIndex(), 2);
        QCOMPARE(w.pages.currentIndex(), 1);
        QVERIFY(w.check.isChecked());
        QVERIFY(w.button.isChecked());
        QVERIFY(w.action.isChecked());
        QCOMPARE(w.spin.value(), 17);
        QCOMPARE(w.dialog.size(), QSize(200, 100));
    }

    // Values out of place change nothing.
    void badValuesAreSkipped()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("session");
        // The indexes lie above the last page and below the first, and the other two values are
        // neither a geometry nor a number. Loading must still report success.
        QVERIFY(writeFile(file, "tab/tabs = 9\npage/pages = -1\nwindow/Main = !!!\nvalue/spinAddress = x\n"));
        Widgets w;
        // Starts on tab 1 so that a fallback to the first tab would be noticed as well as a jump
        // to the last.
        w.tabs.setCurrentIndex(1);
        SessionManager session(file);
        w.registerWith(session);
        QVERIFY(session.load());
        QCOMPARE(w.tabs.currentIndex(), 1);
        QCOMPARE(w.pages.currentIndex(), 0);
        QCOMPARE(w.spin.value(), 0);
    }

    // Two managers on one file keep each other's keys.
    void sharedFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("session");
        Widgets w;
        SessionManager program(file);
        program.addButton(&w.check);
        SessionManager window(file);
        window.addTabWidget(&w.tabs);
        w.check.setChecked(true);
        w.tabs.setCurrentIndex(2);
        QVERIFY(program.save());
        // This manager doesn't know the check box, yet its save must leave the key that the other
        // one has just written.
        QVERIFY(window.save());
        // Only the first manager has the check box, and it doesn't save again. The file must
        // therefore keep "true" although the box is now unchecked.
        w.check.setChecked(false);
        QVERIFY(window.save());
        QNBConfig text(file);
        QCOMPARE(text.getValue("checked/checkNight").value(), QStringLiteral("true"));
        QCOMPARE(text.getValue("tab/tabs").value(), QStringLiteral("2"));
    }

    void ownValuesAndHooks()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("session");
        {
            SessionManager session(file);
            QVERIFY(session.setValue("editor_font", "DejaVu Sans Mono,9", "s"));
            // A key that begins with the equals sign is refused, the sign that parts key and value
            // in the file.
            QVERIFY(!session.setValue("=bad", "x"));
            // The hook runs during save() and may still add to the configuration. A failing
            // QVERIFY in it leaves only the lambda, but the test is marked as failed all the same.
            connect(&session, &SessionManager::saving, [](QNBConfig &config) {
                QVERIFY(config.isWritable());
                // The empty middle entry must survive the joining, the file and toList().
                config.setValue("sended", QStringList({"a", "", "b"}).join(QNBConfig::ListSeparator), "l",
                                true);
            });
            QVERIFY(session.save());
        }
        SessionManager session(file);
        // The spy has to exist before load(), as the signal is sent during that call.
        QSignalSpy loading(&session, &SessionManager::loading);
        QVERIFY(session.load());
        QCOMPARE(loading.count(), 1);
        QCOMPARE(session.value("editor_font"), QStringLiteral("DejaVu Sans Mono,9"));
        QCOMPARE(session.config().getValue("sended").toList(), QStringList({"a", "", "b"}));
        // A quiet load succeeds too but doesn't announce itself, so the count stays at 1.
        QVERIFY(session.load(true));  // quiet
        QCOMPARE(loading.count(), 1);
        session.clear(true);
        QVERIFY(session.value("editor_font").isEmpty());
    }

    // A widget deleted since it was registered is skipped; without a file
    // nothing is read or written.
    void goneWidgetsAndNoFile()
    {
        QTemporaryDir dir;
        SessionManager session(dir.filePath("session"));
        // Made on the heap so that it can be deleted while the session still has its entry.
        auto *tabs = new QTabWidget;
        tabs->setObjectName("tabs");
        session.addTabWidget(tabs);
        QWidget unnamed;
        session.addMainWidget(&unnamed);  // no name: not kept
        // Only the tab widget counts: the second widget has no object name to build a key from.
        QCOMPARE(session.entryCount(), 1);
        delete tabs;
        QVERIFY(session.save());
        QVERIFY(session.load());

        // With no file name given, both calls report failure.
        SessionManager memory;
        QVERIFY(!memory.save());
        QVERIFY(!memory.load());
    }

    // The panel's older session file: read with its keys, and written
    // again as text.
    void olderFormIsConverted()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("session");
        QCheckBox check;
        check.setObjectName("checkAutoConnectLast");
        check.setCheckable(true);
        QWidget window;
        window.setObjectName("PanorWindowBase");
        window.resize(321, 123);
        QTabWidget tabs;
        tabs.setObjectName("tabs");
        tabs.addTab(new QWidget, "a");
        tabs.addTab(new QWidget, "b");
        QVariantMap old;
        // The geometry is taken at 321 by 123 and the window is made smaller before loading, so
        // the old size can come back only from the file.
        old.insert("window/PanorWindowBase", window.saveGeometry());
        old.insert("checked/checkAutoConnectLast", true);
        old.insert("tab/tabs", 1);
        // No widget belongs to this key; it must come through the conversion as a plain list
        // value.
        old.insert("names", QStringList({"x", "y"}));
        QVERIFY(writeFile(file, dataStreamForm(old)));
        window.resize(50, 50);

        SessionManager session(file);
        session.addEntry("PanorWindowBase", &window);
        session.addButton(&check);
        session.addTabWidget(&tabs);
        QVERIFY(session.load());
        QVERIFY(check.isChecked());
        QCOMPARE(tabs.currentIndex(), 1);
        QCOMPARE(window.size(), QSize(321, 123));
        QCOMPARE(session.config().getValue("names").toList(), QStringList({"x", "y"}));
        // Now text, with the same keys.
        const QByteArray text = readFile(file);
        // The data-stream form has zero bytes in its counts and its UTF-16 text, so a file without
        // any is no longer in that form.
        QVERIFY(!text.contains('\0'));
        QNBConfig reread(file);
        QCOMPARE(reread.getValue("checked/checkAutoConnectLast").value(), QStringLiteral("true"));
        QCOMPARE(reread.getValue("tab/tabs").value(), QStringLiteral("1"));
    }

    void damagedOlderForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("count past the end") << QByteArray::fromHex("000000050001");
        QTest::newRow("forged text length") << QByteArray::fromHex("000000017fffffff");
        QTest::newRow("unknown variant type") << QByteArray::fromHex("0000000100000002004100000fff00");
    }
    void damagedOlderForm()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString file = dir.filePath("session");
        QVERIFY(writeFile(file, bytes));
        QCheckBox check;
        check.setObjectName("check");
        check.setCheckable(true);
        SessionManager session(file);
        session.addButton(&check);
        // Held in memory only. A load that fails must not drop it, and the later save must write
        // it.
        session.setValue("kept", "1");
        // Must be set before the call that warns. It swallows one message, and the test fails if
        // that message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged session file"));
        QVERIFY(!session.load());
        QCOMPARE(session.value("kept"), QStringLiteral("1"));
        QCOMPARE(readFile(file), bytes);  // left as it was

        // Saving puts the damaged file aside instead of writing over it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged session file"));
        // Saving warns twice: once about the damaged file it finds, once about the name under
        // which it is put aside.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("kept as"));
        QVERIFY(session.save());
        QCOMPARE(readFile(file + ".damaged"), bytes);
        // The same manager loads again, now from the file it has just written, so the damage has
        // no lasting effect.
        QVERIFY(session.load());
        QCOMPARE(session.value("kept"), QStringLiteral("1"));
    }
};

QTEST_MAIN(tst_SessionManager)
#include "tst_sessionmanager.moc"
