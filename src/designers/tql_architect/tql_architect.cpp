/*
 * Runs the scheme designer's main window, joining the block view, the project property editor, the
 * history and the shared core that holds the current project. One pair, saveScheme() and
 * loadScheme(), turns the scheme into bytes and back, and both the history and the scheme file go
 * through it, so a change to that format affects undo and files alike. Edits reach the history as
 * numbered entries, and the clean state there decides whether the window counts as changed. Code
 * that fills the widgets blocks their signals, then copies the properties to the core and reruns
 * the checks by hand. Opening or creating a project switches the core first, because names and
 * paths are read from it afterwards.
 */
#include "tql_architect.h"

#include "architect_resources.h"

#include "core.h"
#include "designer_view.h"
#include "export_specification.h"
#include "schemeprocess.h"
#include "server_data_generator.h"

#include <kel/aboutwindow.h>
#include <kel/chunkstream.h>
#include <kel/drawtools.h>
#include <kel/kelutils.h>
#include <kel/qvariantedit.h>
#include <kel/ribbon.h>
#include <neb/nbsavefile.h>
#include <shared/tqruntime.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QWidgetAction>

namespace {

// The top byte 0xAB marks a scheme file and the low 24 bits hold the version, here 1.
// schemeVersion() takes the two apart again, so a new format changes only the low bits.
constexpr quint32 SchemeHeader = 0xAB000001;
// Keys for QGraphicsItem::setData() on a placed block: the id of its device type and the storage,
// 0 or 1, that the type came from.
constexpr int DataTypeId = 2000;
constexpr int DataStorageKind = 2001;
// selectionChanged() compares an item's type() with this before it casts to BlockItem, so the
// value has to stay equal to what BlockItem reports.
constexpr int BlockItemType = QGraphicsItem::UserType + 1;
// Item data roles in the device type tree. reloadDB() writes both, and filterBlocks() searches the
// id as text.
constexpr int RoleTypeId = Qt::UserRole;
constexpr int RoleStorageKind = Qt::UserRole + 1;

// One row of the table that the constructor registers with the history view. A null icon gives an
// empty QIcon and a null single gives an empty string, so both may be left out.
struct HistoryAction
{
    int id;
    const char *icon;
    const char *text;
    const char *single;  // the text for one item, where the count shows
};

// The texts are only marked for translation here and go through tr() in the constructor. tr()
// looks them up under the class name, so the context given in each row must stay "TQDesigner". Ids
// below 32 arrive as BlockItemBase::Action values cast to int in on_blockView_schemeAction(), so
// they have to follow that enum.
const HistoryAction historyActions[] = {
    {1, ":/icons/format-add-block.png", QT_TRANSLATE_NOOP("TQDesigner", "Block add"), nullptr},
    {2, ":/icons/format-move-block.png", QT_TRANSLATE_NOOP("TQDesigner", "%count blocks moved"),
     QT_TRANSLATE_NOOP("TQDesigner", "%count block moved")},
    {3, ":/icons/format-remove-block.png", QT_TRANSLATE_NOOP("TQDesigner", "%count blocks remove"),
     QT_TRANSLATE_NOOP("TQDesigner", "%count block remove")},
    {4, ":/icons/format-copy-block.png", QT_TRANSLATE_NOOP("TQDesigner", "%count blocks copy"),
     QT_TRANSLATE_NOOP("TQDesigner", "%count block copy")},
    {5, ":/icons/format-add-bus.png", QT_TRANSLATE_NOOP("TQDesigner", "Bus add"), nullptr},
    {6, ":/icons/edit-delete.png", QT_TRANSLATE_NOOP("TQDesigner", "Bus remove"), nullptr},
    {7, ":/icons/format-add-point.png", QT_TRANSLATE_NOOP("TQDesigner", "Bus point add"), nullptr},
    {8, ":/icons/format-move-point.png", QT_TRANSLATE_NOOP("TQDesigner", "Bus point move"), nullptr},
    {9, ":/icons/format-remove-point.png", QT_TRANSLATE_NOOP("TQDesigner", "Bus point remove"), nullptr},
    {10, nullptr, QT_TRANSLATE_NOOP("TQDesigner", "Bus segment add"), nullptr},
    {11, ":/icons/format-move-segment.png", QT_TRANSLATE_NOOP("TQDesigner", "Bus segment move"), nullptr},
    {12, ":/icons/format-remove-segment.png", QT_TRANSLATE_NOOP("TQDesigner", "Bus segment remove"), nullptr},
    {13, ":/icons/edit-paste.png", QT_TRANSLATE_NOOP("TQDesigner", "%count items paste"),
     QT_TRANSLATE_NOOP("TQDesigner", "%count item paste")},
    {32, ":/icons/document-new.png", QT_TRANSLATE_NOOP("TQDesigner", "New scheme"), nullptr},
    {33, ":/icons/document-open.png", QT_TRANSLATE_NOOP("TQDesigner", "Open scheme"), nullptr},
    {34, ":/icons/format-edit-project.png", QT_TRANSLATE_NOOP("TQDesigner", "Project property changed"),
     nullptr},
    {48, ":/icons/format-edit-block.png", QT_TRANSLATE_NOOP("TQDesigner", "Block property changed"), nullptr},
    {64, ":/icons/format-edit-bus.png", QT_TRANSLATE_NOOP("TQDesigner", "Bus property changed"), nullptr},
    {80, ":/icons/decor-add.png", QT_TRANSLATE_NOOP("TQDesigner", "Decor add"), nullptr},
    {81, ":/icons/decor-edit.png", QT_TRANSLATE_NOOP("TQDesigner", "Decor changed"), nullptr},
    {82, ":/icons/decor-z.png", QT_TRANSLATE_NOOP("TQDesigner", "Decor Z-order changed"), nullptr},
};

// Ids of the entries this window adds itself. Each needs a row with the same number in
// historyActions, and none may equal a BlockItemBase::Action value, since both kinds share one
// number space in the history.
enum HistoryEntry {
    NewScheme = 32,
    OpenScheme = 33,
    ProjectChanged = 34,
    BlockChanged = 48,
    BusChanged = 64,
    DecorAdd = 80,
    DecorChanged = 81,
    DecorZ = 82
};

TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

}  // namespace

// The order matters. The form comes first, as it creates the widgets used below; preferences are
// applied before reset(false), which fills the project from the default properties they set; and
// reset(false) comes last, giving an empty scheme without asking for a project name.
TQDesigner::TQDesigner(QWidget *parent)
    : EMainWindow(parent)
{
    initArchitectResources();
    configuration.open(KEL::userPath(0, QStringLiteral("tql_architect")), QIODevice::ReadWrite);
    setupUi(this);
    historyView->setHistoryColor(QColor(206, 92, 255, 128));
    setRecentMenu(menuOpen_recent);
    actionEnable_resize->setText(tr("Enable\nresize"));

    // The core's objects keep plain pointers to the view and the error list. closeEvent() and the
    // destructor both set them back to null, and a new pointer handed over here needs the same
    // treatment there.
    core()->schemeProcess->view = blockView;
    core()->generator->view = blockView;
    core()->schemeProcess->setErrorsList(listErrors);

    drawTools = new DrawTools(blockView);
    menuDraw->addActions(drawTools->actions());
    menuDraw->addSeparator();
    menuDraw->addActions(drawTools->zActions());
    menuDraw->addSeparator();
    auto *editor = new QWidgetAction(menuDraw);
    editor->setDefaultWidget(drawTools->widget());
    menuDraw->addAction(editor);
    // A drawn item enters the scene as soon as it is created, but the history step is added only
    // on itemAddConfirm, through addDecor().
    connect(drawTools, &DrawTools::itemCreated, blockView,
            [this](QGraphicsItem *item) { blockView->addItem(item); });
    connect(drawTools, &DrawTools::itemAddConfirm, this, &TQDesigner::addDecor);
    connect(drawTools, &DrawTools::itemEdited, this, &TQDesigner::decorChanged);
    connect(drawTools, &DrawTools::itemZChanged, this, &TQDesigner::decorZChanged);

    ribbon = new Ribbon(this);

    preferences.nbConfigWidget->setQNBConfig(&configuration);

    // Windows and tab widgets are registered before load(). The entries use object names as keys,
    // and setupUi() has set this window's name by now.
    SessionManager &s = session();
    s.setFile(KEL::userPath(0, QStringLiteral("session")));
    s.addEntry(objectName(), this);
    s.addEntry(databaseWindow.objectName(), &databaseWindow);
    s.addTabWidget(databaseWindow.tabWidgetDB);
    s.addTabWidget(ribbon->tabWidget());
    s.addMainWidget(&blockProperties);
    s.addMainWidget(blockProperties.editorDialog());
    s.addMainWidget(&busProperties);
    s.addMainWidget(databaseWindow.externalDatabase());
    s.load(false);

    connect(actionAbout_Qt, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(core(), &TQDesignerCore::changed, this, &TQDesigner::reloadDB);
    connect(core(), &TQDesignerCore::changedBlockPackets, this, &TQDesigner::selectionChanged);
    connect(historyView, &HistoryView::commandExecute, this, &TQDesigner::loadScheme);
    // saveScheme() answers through its reference argument, so the bytes must be ready when the
    // signal returns. A queued call would come too late to fill them.
    connect(historyView, &HistoryView::commandRequest, this, &TQDesigner::saveScheme, Qt::DirectConnection);
    // The title's mark follows the history: undoing back to the state last
    // saved or opened clears it again.
    connect(historyView, &HistoryView::changed, this, [this] { setChanged(!historyView->isClean()); });
    // A row's edit ends when its field loses the focus; the next keystroke
    // there starts another history step.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
        // The focus may sit on the row itself or on a child editor inside it, so both are tested.
        // m_editedProperty is a QPointer and turns null by itself when the property list is
        // rebuilt and the row is deleted.
        if (old && m_editedProperty && (old == m_editedProperty || m_editedProperty->isAncestorOf(old)))
            m_editedProperty = nullptr;
    });
    connect(blockView->scene(), &QGraphicsScene::selectionChanged, this, &TQDesigner::selectionChanged);
    connect(&blockProperties, &BlockProperties::editDatabaseBlock, this, &TQDesigner::editDatabaseBlock);
    connect(&busProperties, &BusProperties::editDatabaseBus, this, &TQDesigner::editDatabaseBus);

    applyPreferences();

    // All actions are registered before the first addEntry() below, which refers to one of them by
    // id.
    for (const HistoryAction &a : historyActions)
        historyView->registerAction(a.id, tr(a.text), a.icon ? QIcon(QString::fromLatin1(a.icon)) : QIcon(),
                                    a.single ? tr(a.single) : QString());
    historyView->addEntry(NewScheme, 0, QString());

    // Hiding a column and moving a section change only the display. Code that addresses the tree's
    // columns by number still finds the value in column 3.
    propertiesProject->treeProps->setColumnHidden(1, true);
    propertiesProject->treeProps->headerItem()->setText(3, tr("Value"));
    // The project's properties are set by their values, in a dock far
    // narrower than the list's columns: the value comes next to the name,
    // which takes the room its names need.
    propertiesProject->treeProps->header()->moveSection(3, 1);
    propertiesProject->treeProps->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    core()->reloadPlugins();
    markSaved();
    // The bottom corners go to the side areas, so the left and right docks reach down to the
    // window's lower edge and a bottom dock lies between them.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    reset(false);
}

// Repeats the detaching done in closeEvent(), because a window can be destroyed without ever
// having been closed.
TQDesigner::~TQDesigner()
{
    // Focus moves while the widgets go, after this window is no longer one.
    disconnect(m_focusWatch);
    // The core outlives the window: it must not keep pointers into it.
    core()->schemeProcess->view = nullptr;
    core()->generator->view = nullptr;
    core()->schemeProcess->setErrorsList(nullptr);
}

// ---- Project and scheme ---------------------------------------------------------------------

void TQDesigner::clearScheme()
{
    drawTools->detachResizeFrame();
    blockView->removeAll();
}

// Replaces the whole property list without raising propertiesChanged, which would add a history
// step. The core therefore gets its copy by hand, read back from the editor so that it holds what
// the editor holds.
void TQDesigner::setProjectProperties(const PropertyStorage &properties)
{
    propertiesProject->blockSignals(true);
    propertiesProject->on_buttonPropClear_clicked();
    propertiesProject->addProperties(properties);
    propertiesProject->blockSignals(false);
    core()->projectProperties = propertiesProject->properties();
}

// Starts an empty scheme. With full set it first asks for a project and, if that is refused,
// returns before anything is cleared, so the open scheme survives a cancel. Without full the
// current project stays and no file is written.
void TQDesigner::reset(bool full)
{
    bool existing = false;
    if (full && !newProject(QString(), &existing))
        return;
    clearScheme();
    // The timer fires only once control is back in the event loop. setTitle() then reads the file
    // and project names as they stand after the rest of this call.
    QTimer::singleShot(0, this, &TQDesigner::setTitle);
    propertiesProject->blockSignals(true);
    propertiesProject->on_buttonPropClear_clicked();
    propertiesProject->addDefaultProperties();
    propertiesProject->blockSignals(false);
    if (full) {
        setCurrentFile(QString());
        PropertyStorage list = propertiesProject->properties();
        list.setPropertyValue(QStringLiteral("name"), core()->projectName);
        setProjectProperties(list);
    }
    // generateKey() adds a history entry of its own, so it has to run before the history is
    // cleared. The new history then begins with the New scheme entry, which markSaved() makes the
    // clean state.
    generateKey();
    core()->projectProperties = propertiesProject->properties();
    historyView->clear(true);
    historyView->addEntry(NewScheme, 0, QString());
    // An existing project keeps its scheme file: the new scheme stays
    // unsaved until the user saves it.
    if (full && !existing)
        save(QDir(core()->projectDir).filePath(core()->projectName + QStringLiteral(".tql")));
    checkAllowEditDB();
    markSaved();
}

// The checks run from cheap to final, and the core's project changes only after the last of them,
// so every false return leaves the current project in place. Agreeing to overwrite deletes nothing
// here: the folder is reused with its files.
bool TQDesigner::newProject(const QString &proposal, bool *existing)
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("TQ Architect"), tr("Enter name for new project:"),
                                               QLineEdit::Normal, proposal, &ok)
                             .trimmed();
    if (!ok || name.isEmpty())
        return false;
    // The name becomes a folder of the projects folder and nothing else:
    // no separators, no "." or "..".
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".")
        || name == QLatin1String("..")) {
        QMessageBox::critical(this, tr("TQ Architect"), tr("\"%1\" is no project name!").arg(name));
        return false;
    }
    QDir projects(core()->projectsDir);
    if (projects.exists(name)) {
        if (QMessageBox::question(this, tr("TQ Architect"),
                                  tr("Project \"%1\" already exists. Overwrite?").arg(name),
                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
            != QMessageBox::Yes)
            return false;
    }
    // Looked up before mkpath(), after which the folder would exist in any case. reset() uses the
    // answer to decide whether it may write a scheme file at once.
    if (existing)
        *existing = projects.exists(name);
    projects.mkpath(name);
    core()->setCurrentProject(projects.filePath(name));
    return true;
}

// Qt shows its modified mark at the "[*]" placeholder, so the placeholder has to stay in every
// translation of this text.
void TQDesigner::setTitle()
{
    setWindowTitle(tr("TQ Architect - %1 (%2)[*]")
                       .arg(QFileInfo(QDir::cleanPath(currentFile())).fileName(), core()->projectName));
}

void TQDesigner::checkAllowEditDB()
{
    actionEdit_database->setEnabled(!core()->projectName.isEmpty());
}

// Reads the first 32-bit word: 0xAB000001 gives 1, 0xAB000002 gives 2, and anything without the
// 0xAB top byte gives 0, as does an empty file. A version 0 file starts with the length of its
// byte array, which would have to reach 2,868,903,936 bytes to look like a header. The stream is
// left after the word, where a version 1 body begins.
int TQDesigner::schemeVersion(QDataStream &s)
{
    s.setVersion(ChunkStream::PayloadStreamVersion);
    quint32 word = 0;
    if (!s.atEnd())
        s >> word;
    return (word & 0xFF000000u) == 0xAB000000u ? int(word & 0xFFFFFFu) : 0;
}

void TQDesigner::saveScheme(QByteArray &data)
{
    ChunkStream scheme;
    scheme.add(1, blockView->save());
    scheme.add(2, propertiesProject->properties());
    data = scheme.data();
}

// Replaces the scheme and project properties with a saved state, for undo steps and for version 1
// files. Signals of both widgets stay blocked while they are filled, so replaying a step does not
// record new ones; the single call at the end does the follow-up work for the whole load.
void TQDesigner::loadScheme(QByteArray data)
{
    clearScheme();
    blockView->blockSignals(true);
    propertiesProject->blockSignals(true);
    ChunkStream scheme;
    // Only a warning: the loop below still takes whatever chunks can be read.
    if (!scheme.setSource(data))
        qWarning().noquote() << "[TQDesigner::loadScheme] Warning: the scheme bytes end early";
    PropertyStorage properties;
    while (scheme.read()) {
        if (scheme.id() == 1) {
            QByteArray view;
            if (scheme.get(view))
                blockView->load(view);
        } else if (scheme.id() == 2) {
            // Read into a fresh object, so that a chunk that fails halfway yields empty properties
            // and not a partly filled set. actualizeProjectProperties() then works on that result.
            PropertyStorage read;
            properties = scheme.get(read) ? read : PropertyStorage();
        }
    }
    TQDesignerCore::actualizeProjectProperties(properties);
    propertiesProject->on_buttonPropClear_clicked();
    propertiesProject->addProperties(properties);
    blockView->blockSignals(false);
    propertiesProject->blockSignals(false);
    core()->projectProperties = propertiesProject->properties();
    on_blockView_changedScheme();
}

// Version 0 keeps the project properties outside the scheme bytes, so this fills only the view.
// load() sets the properties after its loop.
void TQDesigner::loadScheme_v0(QByteArray data)
{
    clearScheme();
    blockView->blockSignals(true);
    blockView->load(data);
    blockView->blockSignals(false);
    on_blockView_changedScheme();
}

// Every refusal comes before setCurrentProject(), so a false return leaves the open project and
// scheme as they were. The folder holding the file becomes the project folder.
bool TQDesigner::load(const QString &path)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, tr("TQ Architect"), tr("Can`t open file \"%1\"!").arg(path),
                              QMessageBox::Ok);
        return false;
    }
    // The version first: a file of a later program is refused before the
    // project changes, so nothing newer is overwritten by a save.
    QDataStream s(&file);
    const int version = schemeVersion(s);
    qDebug() << "load version" << version;
    if (version > 1) {
        qWarning().noquote() << "[TQDesigner::load] Error: scheme file version" << version
                             << "is newer than this program reads:" << path;
        QMessageBox::critical(this, tr("TQ Architect"),
                              tr("File \"%1\" was saved by a newer version of the program!").arg(path),
                              QMessageBox::Ok);
        return false;
    }
    const QFileInfo info(path);
    core()->setCurrentProject(info.absolutePath());
    // Reads the database name from the core, and so follows the project switch.
    setRuntimePaths(info);
    // Both versions carry the view's transform in chunk 2 and its centre in
    // chunk 3, applied when met.
    const auto viewChunk = [this](const ChunkStream &chunks) {
        if (chunks.id() == 2) {
            QTransform transform;
            if (chunks.get(transform))
                blockView->setTransform(transform);
        } else if (chunks.id() == 3) {
            QPointF centre;
            if (chunks.get(centre))
                blockView->centerOn(centre);
        }
    };
    if (version == 0) {
        // Version 0 has no header, so the word just read was the length of the byte array and must
        // be read again. The status is reset because a file shorter than four bytes has already
        // failed the stream, and QDataStream reads nothing more until that is cleared.
        file.seek(0);
        s.resetStatus();
        QByteArray body;
        s >> body;
        ChunkStream chunks;
        chunks.setSource(body);
        PropertyStorage properties;
        while (chunks.read()) {
            if (chunks.id() == 1) {
                QByteArray view;
                if (chunks.get(view))
                    loadScheme_v0(view);
            } else if (chunks.id() == 4) {
                PropertyStorage read;
                properties = chunks.get(read) ? read : PropertyStorage();
            } else {
                viewChunk(chunks);
            }
        }
        // Done after the loop, so a file without a chunk 4 also gets its properties completed and
        // shown.
        TQDesignerCore::actualizeProjectProperties(properties);
        setProjectProperties(properties);
    } else if (version == 1) {
        QByteArray body;
        s >> body;
        ChunkStream chunks;
        // The chunks that did arrive are still loaded, so a file that was cut short opens as far
        // as it goes.
        if (!chunks.setSource(body) || s.status() != QDataStream::Ok)
            qWarning().noquote() << "[TQDesigner::load] Warning: the scheme file ends early:" << path;
        bool propertiesRead = false;
        while (chunks.read()) {
            if (chunks.id() == 1) {
                QByteArray scheme;
                if (chunks.get(scheme)) {
                    loadScheme(scheme);
                    propertiesRead = true;
                }
            } else {
                viewChunk(chunks);
            }
        }
        // A body cut before its scheme still leaves a project with the
        // properties every project has.
        if (!propertiesRead)
            loadScheme(QByteArray());
    }
    // Drops the previous scheme's steps, so undo cannot lead back into another project. The Open
    // scheme entry is added before markSaved(), which makes it the clean state.
    historyView->clear(true);
    historyView->addEntry(OpenScheme, 0, QStringLiteral(" \"%1\"").arg(info.baseName()));
    QTimer::singleShot(0, this, &TQDesigner::setTitle);
    markSaved();
    checkAllowEditDB();
    setCurrentFile(path);
    return true;
}

bool TQDesigner::save(const QString &path)
{
    // applyPreferences() sets the projects folder as current file when there is none, so this path
    // means the scheme has no file yet. The user names a project and the real save is queued to
    // run after this call, which has written nothing itself and therefore returns false.
    if (QDir::cleanPath(path) == QDir::cleanPath(core()->projectsDir)) {
        const QString proposal =
            propertiesProject->properties().propertyValueByName(QStringLiteral("name")).toString();
        if (newProject(proposal)) {
            const QString file =
                QDir(core()->projectDir).filePath(core()->projectName + QStringLiteral(".tql"));
            QMetaObject::invokeMethod(this, "saveFile", Qt::QueuedConnection, Q_ARG(QString, file));
        }
        return false;
    }
    QString fp = path;
    // suffix() is the part after the last dot, so "plan" becomes "plan.tql" and "plan.v2" becomes
    // "plan.v2.tql", while "plan.tql" stays.
    if (QFileInfo(fp).suffix() != QLatin1String("tql"))
        fp += QStringLiteral(".tql");

    QByteArray scheme;
    saveScheme(scheme);
    ChunkStream body;
    body.add(1, scheme);
    // load() applies chunks in the order they are stored. The transform has to come before the
    // centre, because centerOn() scrolls according to the zoom in force, and both follow the
    // scheme whose items they show.
    body.add(2, blockView->transform());
    body.add(3, blockView->mapToScene(blockView->viewport()->rect().center()));
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(ChunkStream::PayloadStreamVersion);
        s << SchemeHeader << body.data();
    }
    // A failed save keeps the old file and tells the user; the window stays
    // changed, so nothing is lost by closing it unasked.
    QSaveFile file(fp);
    // The steps run left to right and stop at the first failure. write() returns -1 or a smaller
    // count when it fails, so only a complete write is committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !NBSaveFile::commit(file)) {
        qWarning().noquote() << "[TQDesigner::save] Error: cannot write" << fp << ":" << file.errorString();
        QMessageBox::critical(this, tr("TQ Architect"), tr("Can`t open file \"%1\"!").arg(fp),
                              QMessageBox::Ok);
        return false;
    }
    // Reached only after the scheme has been committed, so a failed save leaves the plug-ins'
    // property file untouched too.
    core()->savePropertiesToFile(QDir(core()->projectDir).filePath(QStringLiteral("plugins.user")),
                                 TQRuntime::instance()->pluginProperties);
    setRuntimePaths(QFileInfo(fp));
    QTimer::singleShot(0, this, &TQDesigner::setTitle);
    checkAllowEditDB();
    markSaved();
    setCurrentFile(fp);
    return true;
}

void TQDesigner::setRuntimePaths(const QFileInfo &scheme)
{
    const QDir folder = scheme.absoluteDir();
    TQRuntime::instance()->schemeFile = folder.relativeFilePath(scheme.absoluteFilePath());
    const QString database = core()->database.databaseName();
    TQRuntime::instance()->databaseFile = database.isEmpty() ? QString() : folder.relativeFilePath(database);
}

void TQDesigner::loadFile(QString fp)
{
    load(fp);
}

void TQDesigner::saveFile(QString fp)
{
    save(fp);
}

QString TQDesigner::loadFilter()
{
    return tr("TQ Scheme(*.tql)");
}

QString TQDesigner::saveFilter()
{
    return tr("TQ Scheme(*.tql)");
}

// Splits at the separator that savingSession() joins with; the two must change together.
void TQDesigner::loadingSession(QNBConfig &config)
{
    setRecentFiles(config.value(QStringLiteral("recent_files"))
                       .split(QNBConfig::ListSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive));
}

void TQDesigner::savingSession(QNBConfig &config)
{
    config.setValue(QStringLiteral("recent_files"), recentFiles().join(QNBConfig::ListSeparator),
                    QStringLiteral("l"), true);
}

// ---- Preferences and key --------------------------------------------------------------------

void TQDesigner::applyPreferences()
{
    TQDesignerPreferences::complete(configuration);
    TQDesignerPreferences::applyToCore(configuration);
    // The setting is passed on negated: "trace cross buses" switched on calls setBusTrace(false).
    blockView->setBusTrace(
        !configuration.getValue(QStringLiteral("trace cross buses"), QStringLiteral("1")).toBool());
    blockView->setBlockAnimation(
        configuration.getValue(QStringLiteral("block animation"), QStringLiteral("1")).toBool());
    blockView->setViewAnimation(
        configuration.getValue(QStringLiteral("view animation"), QStringLiteral("1")).toBool());
    historyView->setLimit(
        configuration.getValue(QStringLiteral("history limit"), QStringLiteral("64")).toInt());
    // The editor takes its defaults from the core, so this has to follow applyToCore(). reset()
    // uses them through addDefaultProperties().
    propertiesProject->defaultProperties = core()->defaultProjectProperties;
    if (currentFile().isEmpty())
        setCurrentFile(core()->projectsDir);
}

// Gives the project a new random key, but only where the list has a "key" property. The draw runs
// from 0 to 9999 and is padded to four digits, so 42 becomes "0042". The list is rebuilt with
// signals blocked, hence the explicit copy to the core and the single history entry.
void TQDesigner::generateKey()
{
    propertiesProject->blockSignals(true);
    PropertyStorage list = propertiesProject->properties();
    if (list.isPropertyExists(QStringLiteral("key")))
        list.setPropertyValue(
            QStringLiteral("key"),
            QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10, QLatin1Char('0')));
    propertiesProject->on_buttonPropClear_clicked();
    propertiesProject->addProperties(list);
    core()->projectProperties = propertiesProject->properties();
    propertiesProject->blockSignals(false);
    historyView->addEntry(ProjectChanged, 0, QString());
}

// ---- Device types ---------------------------------------------------------------------------

void TQDesigner::reloadDB()
{
    treeBlocks->clear();
    treeBlocks->setUpdatesEnabled(false);
    QHash<QString, QTreeWidgetItem *> groups;
    for (int kind : {0, 1}) {
        const TQDatabaseStorage *storage = core()->getStorage(kind);
        for (const BlockType &type : storage->blockTypes) {
            if (type.name.isEmpty())
                continue;
            QString text = type.name;
            QString group = QStringLiteral("Plugins");
            if (kind == 0) {
                text = type.name + QStringLiteral(" (") + type.vendor_name + QLatin1Char(')');
                group = type.group_name;
            }
            auto *child = new QTreeWidgetItem(QStringList{text});
            child->setData(0, Qt::ToolTipRole, type.description);
            child->setData(0, RoleTypeId, type.id);
            child->setData(0, RoleStorageKind, kind);
            QTreeWidgetItem *top = groups.value(group);
            if (!top) {
                top = new QTreeWidgetItem(QStringList{group});
                // The flags leave out dragging, so a group heading cannot be dropped on the
                // scheme. The children keep the default flags, which allow it.
                top->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                treeBlocks->addTopLevelItem(top);
                groups.insert(group, top);
            }
            top->addChild(child);
        }
    }
    treeBlocks->expandAll();
    // New items start out visible, so the text in the filter field has to be applied again after
    // each rebuild.
    filterBlocks();
    treeBlocks->setUpdatesEnabled(true);
    core()->schemeProcess->checkForErrors();
}

// A type stays when the filter occurs in its text, its description or its id, ignoring case: "12"
// keeps the ids 12, 112 and 120. An empty filter matches everything. A group is hidden once none
// of its types is left.
void TQDesigner::filterBlocks()
{
    const QString filter = lineFilterBlocks->text();
    for (int i = 0; i < treeBlocks->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = treeBlocks->topLevelItem(i);
        bool any = false;
        for (int c = 0; c < top->childCount(); ++c) {
            QTreeWidgetItem *child = top->child(c);
            const bool shown =
                child->text(0).contains(filter, Qt::CaseInsensitive)
                || child->data(0, Qt::ToolTipRole).toString().contains(filter, Qt::CaseInsensitive)
                || child->data(0, RoleTypeId).toString().contains(filter, Qt::CaseInsensitive);
            child->setHidden(!shown);
            any = any || shown;
        }
        top->setHidden(!any);
    }
}

// Also called directly after a property dialog, when the selection is the same but the object
// behind it may differ. The tree is rebuilt only for a single selected block; the type test must
// stay ahead of the static_cast, as buses and drawn items can be selected too.
void TQDesigner::selectionChanged()
{
    const QList<QGraphicsItem *> selected = blockView->scene()->selectedItems();
    actionRemove->setEnabled(!selected.isEmpty());
    dockObject->widget()->setEnabled(selected.size() == 1);
    if (selected.size() != 1 || selected.first()->type() != BlockItemType)
        return;
    TQL::Object object = core()->generator->generateObject(static_cast<BlockItem *>(selected.first()), 0);
    object.swapIOFlags();
    objectTree->create(object);
}

void TQDesigner::on_blockView_newBlockRequest(int id, int source, QPoint view_pos)
{
    TQDatabaseStorage *storage = core()->getStorage(source);
    BlockItem *prototype = storage->srcBlocks.value(id);
    if (!prototype || (source != 0 && source != 1))
        return;
    // The scheme gets a copy, and the prototype stays in the storage for the next request. Name,
    // position and type data are set before addItem(), so the block enters the view complete.
    BlockItem *block = prototype->copy();
    blockView->setUniqueName(block);
    // The view's own rule, so that the block lands where its ghost was.
    block->setPos(blockView->placeAt(view_pos, block));
    block->setData(DataTypeId, id);
    block->setData(DataStorageKind, source);
    storage->prepareBlock(block);
    blockView->addItem(block, true);
}

void TQDesigner::on_blockView_changedScheme()
{
    blockView->updateFileWatcher();
    core()->schemeProcess->checkForErrors();
}

// The action's number serves directly as the history id, and the number of items is what "%count"
// in the entry's text stands for.
void TQDesigner::on_blockView_schemeAction(BlockItemBase::Action action, QList<QGraphicsItem *> items)
{
    historyView->addEntry(int(action), items.size(), QString());
}

// Typing three letters into one row adds a step for the first and amends it for the other two.
// Another row, a lost focus or an amendEntry() that returns false starts a new step, and so does a
// change made without an editing row.
void TQDesigner::on_propertiesProject_propertiesChanged()
{
    core()->projectProperties = propertiesProject->properties();
    checkAllowEditDB();
    // Typing in one row is one step: while the field keeps the focus, its
    // keystrokes update the step the first one made.
    QVariantEdit *row = propertiesProject->editingValue();
    if (row && row == m_editedProperty && historyView->amendEntry(ProjectChanged))
        return;
    m_editedProperty = row;
    historyView->addEntry(ProjectChanged, 0, QString());
}

// Call it after the entry that stands for the saved or opened state has been added, because the
// history takes its present position as the clean one.
void TQDesigner::markSaved()
{
    historyView->setClean();
    setChanged(false);
}

void TQDesigner::decorChanged(QGraphicsItem *)
{
    historyView->addEntry(DecorChanged, 1, QString());
}

void TQDesigner::addDecor(QGraphicsItem *)
{
    historyView->addEntry(DecorAdd, 1, QString());
}

void TQDesigner::decorZChanged(QGraphicsItem *)
{
    historyView->addEntry(DecorZ, 1, QString());
}

// ---- Actions --------------------------------------------------------------------------------

void TQDesigner::on_actionPreferences_triggered()
{
    preferences.nbConfigWidget->setQNBConfig(&configuration);
    if (preferences.exec() == QDialog::Accepted)
        applyPreferences();
}

void TQDesigner::on_actionEdit_database_triggered()
{
    databaseWindow.reload(false);
    databaseWindow.show();
    databaseWindow.raise();
}

// The window is reloaded and shown before the search, so showID() works on the current list. The
// tab number, like the one in editDatabaseBus(), depends on the order of tabs in the form.
void TQDesigner::editDatabaseBlock(int id)
{
    on_actionEdit_database_triggered();
    databaseWindow.tabWidgetDB->setCurrentIndex(3);
    databaseWindow.tabDevices->showID(id);
}

void TQDesigner::editDatabaseBus(int id)
{
    on_actionEdit_database_triggered();
    databaseWindow.tabWidgetDB->setCurrentIndex(0);
    databaseWindow.tabBuses->showID(id);
}

// When the dialog returns false nothing is touched. Otherwise the buses are reconnected and the
// block prepared before the history entry, so the step records the finished scheme, and the object
// tree is refreshed last.
void TQDesigner::on_blockView_blockDoubleClicked(BlockItem *block)
{
    if (!blockProperties.show(block))
        return;
    blockView->reconnectAll();
    core()->getStorage(block)->prepareBlock(block);
    historyView->addEntry(BlockChanged, 0, QString());
    selectionChanged();
}

void TQDesigner::on_blockView_busDoubleClicked(BlockBusItem *bus)
{
    if (!busProperties.show(bus))
        return;
    blockView->reconnectAll();
    historyView->addEntry(BusChanged, 0, QString());
    selectionChanged();
}

void TQDesigner::on_actionReload_triggered() {}

void TQDesigner::on_actionLoaded_Plugins_triggered()
{
    pluginsWindow.exec();
}

void TQDesigner::on_actionReveal_all_triggered()
{
    blockView->fitInView(blockView->scene()->itemsBoundingRect(), Qt::KeepAspectRatio);
}

void TQDesigner::on_actionEnable_resize_toggled(bool on)
{
    drawTools->setResizeHandlesEnabled(on);
}

void TQDesigner::on_actionContent_triggered()
{
    helpWindow.show();
    helpWindow.raise();
}

void TQDesigner::on_actionGenerate_key_triggered()
{
    generateKey();
}

void TQDesigner::on_actionGenerate_specification_triggered()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Select file to save"), lastSpecificationFile,
                                                      tr("MS Office document(*.doc)"));
    if (name.isEmpty())
        return;
    // The name is remembered only after a successful export, and with its extension, so the next
    // dialog proposes "plan.doc" even when "plan" was typed. The PDF export does the same.
    if (saveSpecification(this, blockView, name))
        lastSpecificationFile = name.endsWith(QLatin1String(".doc")) ? name : name + QStringLiteral(".doc");
}

void TQDesigner::on_actionExport_to_PDF_triggered()
{
    // The export options are asked for before the file name, and cancelling either dialog ends the
    // export with nothing written.
    if (exportToPdf.exec() != QDialog::Accepted)
        return;
    const QString name = QFileDialog::getSaveFileName(this, tr("Select file to save"), lastPdfFile,
                                                      tr("Portable Document Format(*.pdf)"));
    if (name.isEmpty())
        return;
    const QString title = core()->projectProperties.propertyValueByName(QStringLiteral("name")).toString();
    if (exportSchemeToPdf(this, blockView, exportToPdf, name, title))
        lastPdfFile = name.endsWith(QLatin1String(".pdf")) ? name : name + QStringLiteral(".pdf");
}

void TQDesigner::on_actionShow_project_in_file_manager_triggered()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(core()->projectsDir).filePath(core()->projectName)));
}

void TQDesigner::on_actionAbout_TQL_triggered()
{
    AboutWindow::show();
}

// The base class decides first, and a refused close returns with everything still working. After
// that the order counts: the session is saved before it is cleared, and the core lets go of the
// view and its editors before the plug-ins are unloaded. Closing the remaining windows comes last,
// so none of them keeps the application running.
void TQDesigner::closeEvent(QCloseEvent *event)
{
    EMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    saveSession();
    session().clear(true);
    core()->schemeProcess->view = nullptr;
    core()->generator->view = nullptr;
    core()->schemeProcess->setErrorsList(nullptr);
    core()->deleteEditors();
    core()->pluginsLoader.unloadPlugins();
    QApplication::closeAllWindows();
}
