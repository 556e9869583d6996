/*
 * Shows the project's form in an MDI sub-window, starts Qt Designer on it and runs a separate copy
 * of it as a test. loadFile() has prepareUI() gather the form's images, loads the form, hands its
 * objects to TQRuntime and the form to the script editor, and installs this object as event
 * filter. Through that filter a right click becomes a menu of signals, and the chosen one goes to
 * the script editor. The runtime's object list and the editor's form pointer must not outlive the
 * shown form, so formWindowGone() clears both. A test goes through loadForTest(), startTest() and
 * stopTest() in that order.
 */
#include "form_widget.h"

#include "designer_runs.h"
#include "serverscriptedit.h"
#include "tql_studio.h"
#include <neb/nbbytearray.h>
#include <shared/designerhandoff.h>
#include <shared/tqbase.h>
#include <shared/tqruntime.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/qtimerwidget.h>
#include <widgets/tqlbutton.h>
#include <widgets/tqlslider.h>
#include <widgets/tqlwidgets.h>

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {
// The ampersand must be decoded last: "&amp;lt;" stands for the text "&lt;", and decoding it first
// would turn that into "<".
QString xmlDecoded(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// Judges by the content, not by the file's suffix, so a text file named logo.png is refused. The
// data is set before the buffer is opened, as an open QBuffer does not accept new data.
bool isImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}
}  // namespace

FormWidget::FormWidget(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_mdiArea(new QMdiArea(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FormWidget"));
    resize(423, 344);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_layout->addWidget(m_mdiArea);
    // Forms hold the product's widgets: the loader must know their classes.
    TQLWidgets::registerClasses();
    connect(TqlStudioCore::instance(), &TqlStudioCore::loadFile, this, &FormWidget::loadFile);
    connect(TqlStudioCore::instance(), &TqlStudioCore::stopTest, this, &FormWidget::stopTest);
    // A font sized in pixels has no point size: the factor stays 1.
    const double points = font().pointSizeF();
    // A 9 point font gives 12 / 9, about 1.33; a 12 point font gives 1.
    TQRuntime::instance()->uiScale = points > 0 ? 12.0 / points : 1.0;
}

FormWidget::~FormWidget()
{
    TQRuntime::instance()->setFormObjects({});
    delete m_testForm;
    // The sub-window reports its end to this view (formWindowGone, which
    // also takes the form from the script editor), so it goes while this is
    // still a FormWidget, not among the children QWidget deletes later.
    delete m_formWindow;
}

// Null while no form is open; eventFilter() relies on that.
QWidget *FormWidget::shownForm() const
{
    return m_formWindow ? m_formWindow->widget() : nullptr;
}

QByteArray FormWidget::skeleton(const QString &formName)
{
    // The name goes into XML text and into an attribute, so it is escaped; arg() then fills each
    // of the %1 places with it.
    const QString name = formName.toHtmlEscaped();
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><class>%1</class><widget "
               "class=\"QWidget\" name=\"%1\"><property name=\"geometry\"><rect><x>0</x><y>0</y>"
               "<width>400</width><height>300</height></rect></property><property "
               "name=\"windowTitle\"><string>%1</string></property></widget><resources/>"
               "<connections/></ui>\n")
        .arg(name)
        .toUtf8();
}

void FormWidget::loadFile(QString path)
{
    // The suffix counts from the first dot and in either case: Main.UI is taken, main.old.ui is
    // ignored. An empty path passes this check so that it still empties the runtime's object list
    // below.
    if (!path.isEmpty() && QFileInfo(path).completeSuffix().toLower() != QLatin1String("ui"))
        return;
    TQRuntime *runtime = TQRuntime::instance();
    runtime->setFormObjects({});
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        if (QMessageBox::question(this, tr("Open file"), tr("UI file doesn`t exists, create?"),
                                  QMessageBox::Yes | QMessageBox::Cancel)
            != QMessageBox::Yes)
            return;
        QString name = toCName(QFileInfo(path).baseName());
        // Without this check the next step would index into an empty string.
        if (name.isEmpty())
            return;
        name[0] = name.at(0).toUpper();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(skeleton(name)) < 0 || !file.commit()) {
            QMessageBox::critical(this, tr("Open file"), tr("Can`t open file \"%1\"!").arg(path));
            return;
        }
        // Runs from the event loop, once the rest of this method has opened the window that
        // editForm() asks for.
        QTimer::singleShot(0, this, &FormWidget::editForm);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, tr("Open file"), tr("Can`t open file \"%1\"!").arg(path));
        return;
    }
    // Closed before prepareUI(), which may put a new file in this one's place; a handle kept open
    // would go on reading the old content. Hence the second open below.
    file.close();
    prepareUI(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, tr("Open file"), tr("Can`t open file \"%1\"!").arg(path));
        return;
    }
    TQLUiLoader loader;
    QWidget *form = loader.load(&file, nullptr, false);
    if (!form) {
        QMessageBox::critical(this, tr("Open file"), tr("Can`t load file \"%1\"!").arg(path));
        return;
    }
    runtime->setFormObjects(loader.createdWidgets);
    for (QObject *object : qAsConst(loader.createdWidgets)) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget)
            continue;
        // With this policy a widget leaves the context menu to its parent, so the request climbs
        // to the form, where eventFilter() answers it.
        widget->setContextMenuPolicy(Qt::NoContextMenu);
        if (auto *button = qobject_cast<TQLButton *>(widget)) {
            button->designMode = true;
            // A negative id is taken as no timer yet, so a button that already has one does not
            // get a second.
            if (button->checkTimer < 0)
                button->checkTimer = button->startTimer(1000);
            button->show();
        } else if (auto *timer = qobject_cast<QTimerWidget *>(widget)) {
            timer->picture = QImage(QStringLiteral(":/icons/timer.png"));
            timer->designMode = true;
        }
    }
    // The form is watched for right clicks, the sub-window further down for its closing.
    form->installEventFilter(this);
    // The new form takes the old one's place: the old window's end must not
    // clear what the new one set.
    if (m_formWindow)
        disconnect(m_formWindow, &QObject::destroyed, this, &FormWidget::formWindowGone);
    delete m_formWindow;
    m_formWindow = m_mdiArea->addSubWindow(form);
    // Closing the window destroys it together with the form, and that leads to formWindowGone().
    m_formWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_formWindow->setStyleSheet(QStringLiteral("font: 12pt \"DejaVu Sans\";"));
    m_formWindow->setWindowTitle(QFileInfo(path).baseName());
    m_formWindow->show();
    m_formWindow->installEventFilter(this);
    m_formWindow->move(0, 0);
    m_formWindow->adjustSize();
    // The runtime's widget list empties as soon as the shown form goes, so
    // that nothing reads widgets of a closed form. The window is then being
    // destroyed (QWidget's destructor sends the signal): the slot asks
    // nothing of it.
    connect(m_formWindow, &QObject::destroyed, this, &FormWidget::formWindowGone);
    // The script editor may be absent; the form is shown without it just the same.
    if (ServerScriptEdit *tabs = TqlStudioCore::instance()->scriptEdit) {
        tabs->editor()->form = form;
        tabs->editor()->updateACObjects();
        tabs->editor()->setFocus();
    }
}

// Reached when the window is closed, on reset() and from the destructor, but not when loadFile()
// replaces a form, since it disconnects this slot first.
void FormWidget::formWindowGone()
{
    TQRuntime::instance()->setFormObjects({});
    if (ServerScriptEdit *tabs = TqlStudioCore::instance()->scriptEdit)
        tabs->clearForm();
}

// Rewrites the form's image references to copies in res/img, a folder relative to the working
// folder. Failures are not reported to the caller: if the file cannot be read or written,
// loadFile() goes on with the form as it stands on disk.
void FormWidget::prepareUI(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    // Text from the first zero byte on is dropped; without such a byte indexOf() gives -1 and the
    // whole content is used.
    const int end = bytes.indexOf('\0');
    QString text = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    if (text.size() <= 4)
        return;
    QDir().mkpath(QStringLiteral("res/img"));
    const QString before = text;
    replaceImages(QFileInfo(path).absolutePath(), text);
    if (text == before)
        return;  // unchanged forms are not written again
    // QSaveFile replaces the form in commit(), so a write that fails halfway leaves the old form
    // intact.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        qWarning().noquote() << "[FormWidget::prepareUI] Can`t write" << path;
}

// 0 stands for a file that could not be read. replaceImages() leaves such files out of its index.
quint32 FormWidget::fileHash(const QString &path)
{
    QByteArray bytes;
    if (!readRegularFile(path, MaxImageBytes, &bytes))
        return 0;
    return NBByteArray::hash(bytes);
}

// Finds the image files that the form names, stores each under a name made of its own name and its
// content's hash, and puts the new path into the text. Images with the same hash share one file. A
// reference that cannot be read, is no image or cannot be copied stays as it was.
void FormWidget::replaceImages(const QString &formDir, QString &text)
{
    const QDir dir(formDir);
    QHash<quint32, QString> index;
    const QString imgDir = QStringLiteral("res/img");
    for (const QFileInfo &info : QDir(imgDir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (!info.isFile() || info.isSymLink())
            continue;
        // Indexes what earlier runs stored, so that an image already there is found by its hash
        // and not copied again.
        if (const quint32 h = fileHash(info.filePath()))
            index.insert(h, imgDir + QLatin1Char('/') + info.fileName());
    }
    for (const QString &pattern : TQLUiLoader::iconsRegexpList()) {
        const QRegularExpression expression(pattern);
        // The next search starts half the pattern's length after the start of the match: with a
        // pattern of 40 characters and a match at 100, at 120. The minimum of 1 keeps the loop
        // moving for a pattern of one character.
        const int step = qMax(1, pattern.size() / 2);
        int from = 0;
        while (from <= text.size()) {
            const QRegularExpressionMatch match = expression.match(text, from);
            if (!match.hasMatch())
                break;
            from = match.capturedStart(0) + step;
            // Group 1 of a pattern has to be the file reference, as it alone is looked up and
            // replaced. It is decoded because the form holds it as XML text.
            const QString captured = xmlDecoded(match.captured(1));
            const QString reference = captured.trimmed();
            // Resources, theme names and empty iconset texts are no files.
            if (reference.isEmpty() || reference == QLatin1String(".")
                || reference.startsWith(QLatin1Char(':')))
                continue;
            // A relative reference counts from the form's folder, not from the working folder; an
            // absolute one stays as it is.
            const QString source = dir.absoluteFilePath(reference);
            QByteArray bytes;
            if (!readRegularFile(source, MaxImageBytes, &bytes) || !isImage(bytes))
                continue;  // the reference stays: what the form held is not lost
            const quint32 h = NBByteArray::hash(bytes);
            QString target = index.value(h);
            if (target.isEmpty()) {
                const QFileInfo info(reference);
                // For example logo.png with the hash 1a2b becomes res/img/logo_1a2b.png, and
                // a.b.png becomes a_1a2b.b.png. The hash keeps two different images called
                // logo.png apart.
                target = imgDir + QLatin1Char('/')
                         + QStringLiteral("%1_%2.%3")
                               .arg(info.baseName(), QString::number(h, 16), info.completeSuffix());
                if (QFileInfo(source).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
                    // What lies under this name is not in the index, so it does not hold these
                    // bytes as a regular file. It is removed first because QSaveFile would follow
                    // a link and write to the place it points to.
                    QFile::remove(target);
                    QSaveFile copy(target);
                    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) < 0 || !copy.commit()) {
                        qWarning().noquote()
                            << "[FormWidget::replaceImages] Can`t copy" << source << "to" << target;
                        continue;
                    }
                }
                // Entered after the copy has succeeded, so a later reference to the same image
                // does not point at a file that was not written.
                index.insert(h, target);
            }
            // The text has not changed since the match, so its offsets still hold. The new path
            // may differ in length; from was counted from the start of the match and is not moved
            // by that.
            text.replace(match.capturedStart(1), match.capturedLength(1), target.toHtmlEscaped());
        }
    }
}

// Without an open form window nothing is started, so a new form that failed to load does not bring
// up Designer by itself.
void FormWidget::editForm()
{
    if (!m_formWindow)
        return;
    startDesigner();
}

// Writes the two hand-off files, prepares the environment and starts Designer detached. From then
// on DesignerRuns looks after the files; if the start fails they are removed here. Returns false
// also when the project has no form. pid may be null and is set on success alone.
bool FormWidget::startDesigner(qint64 *pid)
{
    const TQL::ServerProject &project = TQRuntime::instance()->project;
    if (project.uiFile.isEmpty())
        return false;
    const QFileInfo form(project.uiFile);
    const QString dir = form.absolutePath();
    // Beside the form, for Designer plug-ins that look only in the folder
    // Designer was started in; the names as the project stores them.
    QString beside = QDir(dir).filePath(QLatin1String(DesignerHandOff::FileName));
    if (!DesignerHandOff::write(beside, project.datFile, project.varFile)) {
        qWarning().noquote() << "[FormWidget::startDesigner] Can`t write" << beside;
        beside.clear();
    }
    // The copy Designer is pointed at lies where no other user can swap it.
    // Its names are absolute: the project's are relative to the project
    // folder (the working folder here), which need not hold the form.
    const QString handOff =
        DesignerHandOff::writePrivate(QDir::currentPath(), project.datFile, project.varFile);
    // The suite's Designer collections, from the build tree or the install:
    // without them every product widget is an empty box.
    QProcessEnvironment environment = DesignerRuns::withPluginPath(QProcessEnvironment::systemEnvironment());
    // A value inherited from this program's own environment would point Designer at some other
    // hand-off, so it is taken out when there is no private one.
    if (handOff.isEmpty())
        environment.remove(QLatin1String(DesignerHandOff::EnvironmentVariable));
    else
        environment.insert(QLatin1String(DesignerHandOff::EnvironmentVariable), handOff);
    // An argument vector, no shell: the form's name is never interpreted.
    // Designer runs in the form's folder, so it is given the form's
    // absolute path: a project path with a folder would not resolve there.
    QProcess designer;
    designer.setProgram(QStringLiteral("designer"));
    designer.setArguments({form.absoluteFilePath()});
    designer.setWorkingDirectory(dir);
    designer.setProcessEnvironment(environment);
    qint64 started = 0;
    // A detached process outlives this local QProcess and sends no finished signal through it,
    // which is why its id is handed on to be polled.
    if (designer.startDetached(&started)) {
        if (pid)
            *pid = started;
        // Its hand-off files go once it has ended.
        QFile written(beside);
        // The bytes are read back from disk for the later comparison, which decides whether the
        // file may be removed. If none was written, beside is empty and so are the bytes.
        DesignerRuns::instance()->add(
            started, beside, written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray(), handOff);
        return true;
    }
    qWarning().noquote() << "[FormWidget::startDesigner] Can`t start designer";
    // Nobody reads them now.
    QFile::remove(beside);
    if (!handOff.isEmpty())
        QDir(QFileInfo(handOff).absolutePath()).removeRecursively();
    return false;
}

// Loads a second instance of the form from disk, apart from the one in the sub-window, and keeps
// it hidden until startTest(). The checks come before the old test form is deleted, so a failed
// load leaves that one in place.
bool FormWidget::loadForTest()
{
    const QString path = TQRuntime::instance()->project.uiFile;
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    TQLUiLoader loader;
    QWidget *form = loader.load(&file, nullptr, false);
    if (!form)
        return false;
    delete m_testForm;
    m_testForm = form;
    form->setStyleSheet(QStringLiteral("font: 12pt \"DejaVu Sans\";"));
    // Modality takes effect when a window is shown, so it has to be set before startTest() shows
    // the form.
    form->setWindowModality(Qt::ApplicationModal);
    form->adjustSize();
    // Taken while the loader still exists: it is a local object, and the conversion works from it.
    TQRuntime::instance()->formJson = TQUISync::widget2JSON(&loader);
    return true;
}

void FormWidget::startTest()
{
    if (!m_testForm)
        return;
    // Lets eventFilter() notice that the user closes the test form, which ends the test.
    m_testForm->installEventFilter(this);
    m_testForm->show();
}

void FormWidget::stopTest()
{
    if (!m_testForm)
        return;
    m_testForm->removeEventFilter(this);
    // This slot can run inside the form's own close event, sent from eventFilter(), so the form
    // must not be destroyed at once. The pointer is cleared now, and a second stop finds nothing
    // to do.
    m_testForm->deleteLater();
    m_testForm = nullptr;
}

void FormWidget::reset()
{
    // The list is emptied before the widgets it names are destroyed.
    TQRuntime::instance()->setFormObjects({});
    delete m_formWindow;
}

bool FormWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Closing is observed, not prevented: the event goes on to its window. For the test form the
    // signal comes back to stopTest(); for the sub-window the script editor lets go of the form
    // while it still exists.
    if (event->type() == QEvent::Close) {
        if (watched == m_testForm)
            emit TqlStudioCore::instance()->stopTest();
        else if (watched == m_formWindow)
            if (ServerScriptEdit *tabs = TqlStudioCore::instance()->scriptEdit)
                tabs->clearForm();
        return QWidget::eventFilter(watched, event);
    }
    // Only the pointer's events are taken, and the sub-window is asked for
    // its form only then: other events come also while the sub-window is
    // being destroyed, when it is a QMdiSubWindow no longer.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::ContextMenu)
        return QWidget::eventFilter(watched, event);
    QWidget *form = shownForm();
    if (watched == form && form) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::RightButton) {
                // childAt() gives null on the bare form, and no menu opens then; the click is
                // taken all the same.
                invokeSignalPopup(form->childAt(mouse->pos()), mouse->globalPos());
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu) {
            auto *menu = static_cast<QContextMenuEvent *>(event);
            invokeSignalPopup(form->childAt(menu->pos()), menu->globalPos());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Opens the signal menu for the form object that belongs to the clicked widget. The clicked one is
// often an inner part, such as the viewport of a list, so the search climbs through the parents
// until it meets an object the loader created.
void FormWidget::invokeSignalPopup(QWidget *widget, const QPoint &position)
{
    if (!widget)
        return;
    const QList<QPointer<QObject>> &objects = TQRuntime::instance()->formObjects;
    auto inForm = [&objects](QWidget *w) {
        for (const QPointer<QObject> &o : objects)
            if (o == w)
                return true;
        return false;
    };
    while (widget && !inForm(widget))
        widget = widget->parentWidget();
    if (!widget)
        return;
    if (widget->objectName().startsWith(QLatin1String("qt_"))) {
        widget = widget->parentWidget();
        if (!widget)
            return;
    }
    // The nearest TQLSlider, the widget itself included, takes over from whatever lies inside it,
    // so its signals are offered instead of those of the inner part.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (qobject_cast<TQLSlider *>(w)) {
            widget = w;
            break;
        }
    QMenu *menu = widgetPopupMenu(widget);
    // popup() returns at once, so the name is kept for addSignal(), which runs when an entry is
    // chosen.
    m_signalWidgetName = widget->objectName();
    menu->popup(position);
}

QMenu *FormWidget::widgetPopupMenu(QWidget *widget)
{
    // The menu has no parent and deletes itself when closed, so the caller must not keep or delete
    // it. Its actions, and the label through the head action, go with it.
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *label = new QLabel(QStringLiteral("%1\n%2\n%3")
                                 .arg(widget->objectName(), QLatin1String(widget->metaObject()->className()),
                                      tr("Select signal")));
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setStyleSheet(QStringLiteral("font: bold;"));
    label->setAlignment(Qt::AlignCenter);
    auto *head = new QWidgetAction(menu);
    head->setDefaultWidget(label);
    menu->addAction(head);
    const QMetaObject *meta = widget->metaObject();
    // Signals are offered once by name. Base classes come first in the method index, so of several
    // overloads the first declared there is listed: destroyed(QObject*) appears, destroyed() does
    // not.
    QSet<QByteArray> offered;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || offered.contains(method.name()))
            continue;
        offered.insert(method.name());
        QAction *action = menu->addAction(QString::fromLatin1(method.methodSignature()));
        action->setData(QVariant::fromValue(method));
        connect(action, &QAction::triggered, this, &FormWidget::addSignal);
    }
    return menu;
}

void FormWidget::addSignal()
{
    // The method travels in the action's data, so this works only as a slot of such an action; a
    // direct call has no sender and does nothing.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QMetaMethod method = action->data().value<QMetaMethod>();
    if (ServerScriptEdit *tabs = TqlStudioCore::instance()->scriptEdit)
        tabs->addSignal(method, m_signalWidgetName);
}
