// Every toolkit widget and application window on a real X screen (Xvfb),
// drawn by this test program started again on that screen, and a
// screenshot of it: "kel_widgets.png" in the tests' folder, to be looked at
// after changes of the widgets' drawing.

#include <kel/aboutwindow.h>
#include <kel/clineedit.h>
#include <kel/colorbutton.h>
#include <kel/emainwindow.h>
#include <kel/evalspinbox.h>
#include <kel/historyview.h>
#include <kel/iconedlabel.h>
#include <kel/image_view.h>
#include <kel/logview.h>
#include <kel/qcodeedit.h>
#include <kel/qnbconfig.h>
#include <kel/qnbconfigwidget.h>
#include <kel/qpointedit.h>
#include <kel/qrectedit.h>
#include <kel/ribbon.h>
#include <kel/spinslider.h>
#include <kel/stringlistedit.h>

#include <common/testprocess.h>
#include <common/xscreen.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {

// Set by screenshot() for the second start of this program and looked up in main(). Only its
// presence counts, not its value.
const char RoleVariable[] = "TQL_GALLERY_ROLE";
// A colour no style draws, so the screenshot can find the colour button.
const QColor Marker(255, 0, 255);

// A code editor with a fixed set of completions, enough to fill the pop-up for the picture.
class Code : public QCodeEdit
{
public:
    Code()
    {
        // The numbers 0 and 2 are the ones that autoCompletitionList() uses for its groups, so the
        // two places must be changed together.
        registerAutoCompletitionClass(0, ACPlain, "Keywords", QIcon());
        registerAutoCompletitionClass(2, ACFunction, "Functions", QIcon());
    }
    // Ignores its arguments and offers the same entries whatever has been typed.
    QList<ACGroup> autoCompletitionList(const QStringList &, const QString &) const override
    {
        return {
            {2, {ACEntry("function", "delay(ms)", ""), ACEntry("function", "digitalWrite(pin, value)", "")}},
            {0, {ACEntry("", "do", ""), ACEntry("", "default", "")}}};
    }
};

QImage sampleImage()
{
    QImage image(160, 90, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 160, 90);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::cyan);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("ImageView"));
    return image;
}

// The gallery: a main window with a ribbon, the widgets in a form, the
// history and log views in docks; the about window beside it.
int showGallery(int argc, char **argv)
{
    // This process has no application object yet: main() branches off to here before it makes its
    // own.
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Toolkit gallery"));
    EMainWindow window;
    window.setObjectName(QStringLiteral("Gallery"));
    window.setWindowTitle(QStringLiteral("Toolkit gallery[*]"));
    // Together with the "[*]" in the title this lets the window show its modified mark.
    window.setWindowModified(true);
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(window.style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("New"));
    file->addAction(window.style()->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Open ..."));
    QMenu *recent = file->addMenu(QStringLiteral("Open recent"));
    window.setRecentMenu(recent);
    window.setRecentFiles({QStringLiteral("/srv/plant.tql")});
    file->addAction(window.style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"));
    window.menuBar()->addMenu(QStringLiteral("Help"))->addAction(QStringLiteral("About ..."));
    new Ribbon(&window);

    auto *central = new QWidget;
    auto *form = new QFormLayout(central);
    auto *slider = new SpinSlider;
    slider->setRange(-1, 1);
    // Wider than the slider's own -1 to 1, so the spin box may take values the slider can't show.
    slider->setSpinRange(-99, 99);
    slider->setSingleStep(0.05);
    slider->setValue(0.4);
    form->addRow(QStringLiteral("SpinSlider"), slider);
    auto *eval = new EvalSpinBox;
    eval->setExpression(QStringLiteral("2*(3+4)"));
    form->addRow(QStringLiteral("EvalSpinBox"), eval);
    auto *colour = new ColorButton;
    // The swatch of this button is what screenshot() searches for, so the colour must not appear
    // elsewhere in the gallery.
    colour->setColor(Marker);
    form->addRow(QStringLiteral("ColorButton"), colour);
    auto *point = new QPointEdit;
    point->setValue(QPointF(12.5, -3));
    form->addRow(QStringLiteral("QPointEdit"), point);
    auto *rect = new QRectEdit;
    rect->setDecimals(0);
    rect->setValue(QRectF(10, 20, 300, 200));
    form->addRow(QStringLiteral("QRectEdit"), rect);
    auto *line = new CLineEdit;
    line->setDefaultText(QStringLiteral("default"), false);
    line->setText(QStringLiteral("typed text"));
    form->addRow(QStringLiteral("CLineEdit"), line);
    auto *label = new IconedLabel;
    label->setIcon(window.style()->standardIcon(QStyle::SP_MessageBoxInformation));
    label->setText(QStringLiteral("IconedLabel with its icon"));
    form->addRow(QStringLiteral("IconedLabel"), label);
    auto *list = new StringListEdit;
    // The empty entry in the middle shows how the list draws one.
    list->setValue({QStringLiteral("first"), QString(), QStringLiteral("third")});
    list->setFixedHeight(80);
    form->addRow(QStringLiteral("StringListEdit"), list);
    auto *image = new ImageView;
    image->setImage(sampleImage(), true);
    image->setFixedSize(170, 100);
    form->addRow(QStringLiteral("ImageView"), image);
    auto *config = new QNBConfig;
    // A small text with a comment, a number, a section and a yes/no value, to give the tree
    // different rows to draw.
    config->parse(QStringLiteral("# Answers wait this long\nread_answer_timeout_ms:n = 150\n"
                                 "[view]\ngrid:b = yes\n"));
    auto *tree = new QNBConfigWidget(nullptr, config, true);
    tree->setFixedHeight(100);
    form->addRow(QStringLiteral("QNBConfigWidget"), tree);
    auto *code = new Code;
    code->setEditorFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    code->setMinimumHeight(140);
    form->addRow(QStringLiteral("QCodeEdit"), code);
    window.setCentralWidget(central);

    auto *historyDock = new EDockWidget(QStringLiteral("History"), &window);
    auto *history = new HistoryView;
    history->registerAction(1, QStringLiteral("%count blocks moved"),
                            window.style()->standardIcon(QStyle::SP_ArrowRight));
    history->registerAction(2, QStringLiteral("New scheme"),
                            window.style()->standardIcon(QStyle::SP_FileIcon));
    history->addEntry(2);
    history->addEntry(1, 3);
    history->addEntry(1, 1);
    // Takes back the last of the three entries, so the picture has both done and undone ones.
    history->undo();
    historyDock->setWidget(history);
    window.addDockWidget(Qt::LeftDockWidgetArea, historyDock);
    auto *logDock = new EDockWidget(QStringLiteral("Log"), &window);
    auto *log = new LogView;
    QImage info(16, 16, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    info.fill(Qt::blue);
    QImage error(16, 16, QImage::Format_ARGB32);
    error.fill(Qt::red);
    log->registerCategory(QStringLiteral("Info"), QStringLiteral("info"), info);
    log->registerCategory(QStringLiteral("Error"), QStringLiteral("error"), error, QBrush(),
                          QBrush(QColor(0xff, 0xd0, 0xd0)), true);
    log->addText(QStringLiteral("server started"), QStringLiteral("info"));
    log->addText(QStringLiteral("device not answering"), QStringLiteral("error"));
    log->appendPlainText(QStringLiteral("script line"));
    log->setFilterVisible(true);
    logDock->setWidget(log);
    window.addDockWidget(Qt::LeftDockWidgetArea, logDock);

    // The window ends at x = 1000 and the about window reaches from 1010 to 1270, so both fit side
    // by side on the 1280 by 920 screen that screenshot() starts.
    window.setGeometry(0, 0, 1000, 900);
    window.show();
    // Leaving here means that "ready" is never printed, so the waiting test fails.
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    code->setFocus();
    // The keys go to the text field inside the editor. The last line ends with "de", two letters
    // of a word, which opens the completion pop-up.
    QTest::keyClicks(code->textEdit(), QStringLiteral("void loop() {"));
    QTest::keyClick(code->textEdit(), Qt::Key_Return);
    QTest::keyClicks(code->textEdit(), QStringLiteral("  de"));

    AboutWindow::addVersion(QStringLiteral("KEL"), QStringLiteral("2.21.1 (build 345)"));
    AboutWindow::addVersion(QStringLiteral("Qt"), QString::fromLatin1(qVersion()));
    AboutWindow::addBuildInfo(QStringLiteral("Arch"), QStringLiteral("x86_64"));
    AboutWindow::show();
    // Done after show(), and placed beside the main window so that neither hides the other.
    AboutWindow::window()->setGeometry(1010, 0, 260, 300);
    if (!QTest::qWaitForWindowExposed(AboutWindow::window()))
        return 2;
    // Handles the events already waiting before the test is told to start taking pictures.
    QCoreApplication::processEvents();
    printf("ready\n");
    // Standard output is a pipe here and so is buffered in blocks; without the flush the line
    // would stay in this process while exec() runs.
    fflush(stdout);
    return app.exec();
}

}  // namespace

// Plays the parent's part: it starts an X server, runs this same program on it as the gallery,
// waits for the line "ready" and takes pictures until the marker colour is seen. The picture is
// written to the current folder for a person to look at; the test itself checks only the marker.
class tst_WidgetGallery : public QObject
{
    Q_OBJECT

private slots:
    void screenshot()
    {
        if (!XScreen::available())
            QSKIP("Xvfb or xwd is not installed");
        // Declared before the gallery process, so that on an early return the process object is
        // destroyed first and the screen after it.
        XScreen screen;
        QString error;
        QVERIFY2(screen.start(&error, 1280, 920), qPrintable(error));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(RoleVariable, QStringLiteral("show"));
        env.insert(QStringLiteral("DISPLAY"), screen.display());
        // The gallery must draw on the X server whatever platform plugin the test itself was
        // started with.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        TestProcess gallery;
        gallery.setProcessEnvironment(env);
        // Standard error goes straight to the test's own output, while standard output stays
        // readable for the line "ready".
        gallery.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QVERIFY2(gallery.startAndWait(QCoreApplication::applicationFilePath(), {}),
                 qPrintable(gallery.errorString()));
        QVERIFY(gallery.waitForLine("ready", 60000) > 0);

        // The completion pop-up opens on the second letter; the screen shows
        // it once the X server has drawn what the program sent.
        QImage shot;
        int marker = 0;
        QElapsedTimer clock;
        clock.start();
        // Takes a picture about every 200 ms for up to 20 seconds, as a window may be exposed
        // before its contents are drawn.
        while (clock.elapsed() < 20000) {
            shot = screen.grab();
            QVERIFY(!shot.isNull());
            // Counted anew for each picture; a running total would add up pixels from several of
            // them.
            marker = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    marker += QColor(shot.pixel(x, y)) == Marker;
            // More than 100 pixels, about a 10 by 10 patch, are needed, so a few stray ones don't
            // end the wait.
            if (marker > 100)
                break;
            QTest::qWait(200);
        }
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("kel_widgets.png"));
        // Saved before the marker is judged, so a failed run leaves its picture too.
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;
        gallery.stop();
        QVERIFY2(marker > 100, "the colour button's swatch is not on the screen");
    }
};

// Written out instead of QTEST_MAIN because the role must be known before any application object
// is made: the gallery makes its own and never reaches the test.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(RoleVariable))
        return showGallery(argc, argv);
    QApplication app(argc, argv);
    tst_WidgetGallery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_widgetgallery.moc"
