/*
 * Gives a designer window its single-instance link, session file, about rows and command-line
 * handling. In the first instance showMain() runs the arguments through procArguments() and
 * procArgs(), which opens documents with loadFile(). A later instance built with a title sends its
 * arguments to the first one, where anotherAppMessage() asks the user if a document is named and
 * then takes the same path.
 */
#include "designer_mainwindow.h"

#include <kel/aboutwindow.h>
#include <kel/qsingleapplication.h>
#include <neb/nbcrypt.h>

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

namespace {
QString versionText(const char *version, int build)
{
    return QStringLiteral("%1 (build %2)").arg(QLatin1String(version)).arg(build);
}

// clang defines __GNUC__ too, so it has to be tested first.
QString compilerText()
{
#if defined(__clang__)
    return QStringLiteral("clang " __clang_version__);
#elif defined(__GNUC__)
    return QStringLiteral("gcc " __VERSION__);
#else
    return QStringLiteral("unknown");
#endif
}
}  // namespace

DesignerMainWindow::DesignerMainWindow(const QString &title, QWidget *parent)
    : EMainWindow(parent)
    , m_single(new QSingleApplication(title, this))
{
    initAbout();
    // Must come before addEntry(), which registers the window under its object name.
    setObjectName(title);
    if (m_single->isFirst()) {
        connect(m_single, &QSingleApplication::messageReceived, this, &DesignerMainWindow::anotherAppMessage);
        // A title "My Tool" gives "session_my_tool.conf".
        session().setFile(QStringLiteral("session_")
                          + title.toLower().replace(QLatin1Char(' '), QLatin1Char('_'))
                          + QStringLiteral(".conf"));
        session().addEntry(objectName(), this);
    } else {
        // A later instance only passes on its command line; it sets no session file, leaving that
        // to the first. The constructor still returns normally, so the caller has to look at
        // isFirst().
        m_single->sendMessage(QSingleApplication::encodeArguments(QCoreApplication::arguments()));
    }
}

// Uses a QSingleApplication made by the caller, which must outlive the window's use of it. Unlike
// the other constructor it does not test isFirst(): the messages are connected and the session is
// set in any case.
DesignerMainWindow::DesignerMainWindow(QSingleApplication *single, const QString &name,
                                       const QString &sessionFile, DocumentArguments documents, QWidget *parent)
    : EMainWindow(parent)
    , m_single(single)
    , m_documents(documents)
{
    initAbout();
    setObjectName(name);
    connect(m_single, &QSingleApplication::messageReceived, this, &DesignerMainWindow::anotherAppMessage);
    session().setFile(sessionFile);
    session().addEntry(objectName(), this);
}

DesignerMainWindow::~DesignerMainWindow()
{
    session().clear(true);
}

bool DesignerMainWindow::isFirst() const
{
    return m_single->isFirst();
}

void DesignerMainWindow::initAbout()
{
    static bool done = false;  // the about window's rows are process-wide
    if (done)
        return;
    done = true;
    AboutWindow::addVersion(QStringLiteral("TQL"), versionText("1.1.5", 318));
    AboutWindow::addVersion(QStringLiteral("Ui sync"), QStringLiteral("3"));
    AboutWindow::addVersion(QStringLiteral("KEL"), versionText("2.21.1", 345));
    AboutWindow::addVersion(QStringLiteral("Qt"), QLatin1String(qVersion()));
    AboutWindow::addVersion(QStringLiteral("NEB"), versionText("3.14.1", 345));
    AboutWindow::addVersion(QStringLiteral("sodium"), NBCrypt::version());
    AboutWindow::addBuildInfo(QStringLiteral("Arch"), QStringLiteral("x86_64"));
    AboutWindow::addBuildInfo(QStringLiteral("Compiler"), compilerText());
    AboutWindow::addBuildInfo(QStringLiteral("CMake"), QStringLiteral(TQL_CMAKE_VERSION));
    // __DATE__ pads a one-digit day with a second space, as in "Jan  5"; simplified() reduces it
    // to one so that "MMM d yyyy" matches. The C locale is needed because the month names are
    // English whatever the user's language.
    AboutWindow::addBuildInfo(QStringLiteral("Date"),
                              QLocale::c()
                                  .toDateTime(QStringLiteral(__DATE__ " " __TIME__).simplified(),
                                              QStringLiteral("MMM d yyyy HH:mm:ss"))
                                  .toString(QStringLiteral("dd.MM.yyyy HH:mm")));
}

void DesignerMainWindow::showMain()
{
    show();
    const QStringList arguments = QCoreApplication::arguments();
    procArguments(arguments);
    procArgs(arguments, false);
    // Runs from the event loop after this function has returned, so a changed mark left by opening
    // the documents above is cleared as well.
    QTimer::singleShot(0, this, &DesignerMainWindow::unchange);
}

void DesignerMainWindow::loadFile(const QString &path)
{
    load(path);
}

// With ask set this is a dry run: it applies nothing and returns true as soon as it meets a
// document. Otherwise it applies the options, opens documents and returns false. Entry 0 is the
// program's name and is skipped.
bool DesignerMainWindow::procArgs(const QStringList &arguments, bool ask)
{
    if (arguments.size() < 2)
        return false;
    bool opened = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &entry = arguments.at(i);
        if (entry == QLatin1String("-d")) {
            // The index moves on even in a dry run, or the option's value would be taken for a
            // document. An option at the very end, without a value, is ignored.
            if (++i < arguments.size() && !arguments.at(i).isEmpty() && !ask)
                setDevice(arguments.at(i));
        } else if (entry == QLatin1String("-a")) {
            if (++i < arguments.size()) {
                const int address = arguments.at(i).toInt();  // no number counts as 0
                // "-a 7" sets 7, "-a abc" sets 0, and "-a -3" is passed over.
                if (address >= 0 && !ask)
                    setAddress(address);
            }
        } else {
            if (ask)
                return true;
            // Goes on instead of leaving the loop, so that options after the first document still
            // count.
            if (opened && m_documents == FirstDocument)
                continue;
            loadFile(entry);
            opened = true;
        }
    }
    return false;
}

void DesignerMainWindow::setAddress(int) {}

void DesignerMainWindow::setDevice(const QString &) {}

void DesignerMainWindow::procArguments(const QStringList &) {}

void DesignerMainWindow::unchange()
{
    setChanged(false);
}

void DesignerMainWindow::showAbout()
{
    AboutWindow::show();
}

void DesignerMainWindow::anotherAppMessage(QByteArray data)
{
    QStringList arguments;
    // A message that cannot be decoded, or holds no arguments, does not even raise the window.
    if (!QSingleApplication::decodeArguments(data, &arguments) || arguments.isEmpty())
        return;
    setFocus(Qt::OtherFocusReason);
    activateWindow();
    raise();
    // The question appears only if the dry run found a document; options alone are applied without
    // asking. Any answer but Yes drops the whole message, its options included.
    if (procArgs(arguments, true)
        && QMessageBox::question(this, windowTitle(), openNewFileQuestion(),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               != QMessageBox::Yes)
        return;
    // Same order as in showMain().
    procArguments(arguments);
    procArgs(arguments, false);
}
