/*
 * Keeps several script files open as tabs over a single code edit, which is given another
 * QTextDocument whenever the tab changes. A tab stores the pointer to its document as tab data;
 * project scripts without a tab live in m_unusedDocs, so includes and searches reach them too.
 * Both kinds are parentless and owned here, and opening or closing a tab hands a project script
 * from one side to the other. Tab changes run through tabBar_currentChanged() to setDocument(),
 * which announces the new title and path. Detach the edit from a document before resetting or
 * deleting it, and set a document's path before saveFile(), which writes to that path.
 */
#include "serverscriptedit.h"

#include "tql_studio.h"
#include <kel/keldisplay.h>
#include <shared/tqruntime.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Paths are rewritten against the process's working directory: with /work/plant current,
// /work/plant/io/a.qs becomes io/a.qs and /work/b.qs becomes ../b.qs. The result is meaningful
// just as long as that directory stays; rebase() converts the open documents when it changes.
QString relative(const QString &path)
{
    return QDir(QDir::currentPath()).relativeFilePath(path);
}

// The comparison is case-sensitive: "a" becomes "a.qs", "a.qs" stays, and "a.QS" becomes
// "a.QS.qs".
QString withSuffix(QString path)
{
    if (!path.endsWith(QLatin1String(".qs")))
        path += QLatin1String(".qs");
    return path;
}
}  // namespace

ServerScriptEdit::ServerScriptEdit(QWidget *parent)
    : QWidget(parent)
    , m_tabBar(new QTabBar(this))
    , m_openedList(new QListWidget)
    , m_edit(new ScriptEdit(this))
    , m_labelSyntax(new QLabel(tr("No syntax problems"), this))
    , m_buttonCancelError(new QToolButton(this))
    , m_buttonNewTab(new QPushButton(this))
    , m_iconMain(QStringLiteral(":/icons/run-build.png"))
    , m_iconScript(QStringLiteral(":/icons/code-union.png"))
{
    resize(550, 421);
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    auto *block = new QVBoxLayout;
    block->setObjectName(QStringLiteral("layout_1"));
    block->setSpacing(0);
    auto *tabRow = new QHBoxLayout;
    tabRow->setObjectName(QStringLiteral("layoutTabBar"));
    m_tabBar->setObjectName(QStringLiteral("tab_bar_qs"));
    m_tabBar->setTabsClosable(true);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setMovable(true);
    m_tabBar->setExpanding(false);
    m_tabBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_buttonNewTab->setObjectName(QStringLiteral("buttonNewTab"));
    m_buttonNewTab->setIcon(QIcon(QStringLiteral(":/icons/document-new.png")));
    m_buttonNewTab->setToolTip(tr("New script"));
    tabRow->addWidget(m_tabBar);
    tabRow->addWidget(m_buttonNewTab);
    block->addLayout(tabRow);
    m_edit->setObjectName(QStringLiteral("codeEdit"));
    m_edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_edit->setEditorFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    block->addWidget(m_edit);
    outer->addLayout(block);
    auto *errorRow = new QHBoxLayout;
    errorRow->setObjectName(QStringLiteral("horizontalLayout"));
    m_labelSyntax->setObjectName(QStringLiteral("labelSyntax"));
    m_labelSyntax->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_buttonCancelError->setObjectName(QStringLiteral("buttonCancelError"));
    m_buttonCancelError->setIcon(QIcon(QStringLiteral(":/icons/dialog-cancel.png")));
    m_buttonCancelError->setToolTip(tr("Clear"));
    errorRow->addWidget(m_labelSyntax);
    errorRow->addWidget(m_buttonCancelError);
    outer->addLayout(errorRow);

    // The scanner asks for documents while it runs: it needs the answer
    // before the call returns, whatever thread affinity says.
    connect(m_edit, &ScriptEdit::requestDocByPath, this, &ServerScriptEdit::on_codeEdit_requestDocByPath,
            Qt::DirectConnection);
    connect(m_edit, &ScriptEdit::gotoDoc, this, &ServerScriptEdit::on_codeEdit_gotoDoc);
    connect(m_buttonNewTab, &QPushButton::clicked, this, &ServerScriptEdit::on_buttonNewTab_clicked);
    connect(m_labelSyntax, &QLabel::linkActivated, this, &ServerScriptEdit::on_labelSyntax_linkActivated);
    connect(m_buttonCancelError, &QToolButton::clicked, this, &ServerScriptEdit::clearError);
    connect(m_tabBar, &QTabBar::currentChanged, this, &ServerScriptEdit::tabBar_currentChanged);
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, &ServerScriptEdit::tabBar_tabCloseRequested);
    connect(TqlStudioCore::instance(), &TqlStudioCore::projectChanged, this,
            &ServerScriptEdit::projectChanged);

    // The list belongs to no layout: it floats over the edit, and its geometry is set by the
    // Resize case of event().
    m_openedList->setMouseTracking(false);
    m_openedList->viewport()->setMouseTracking(false);
    m_openedList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_openedList->hide();
    m_openedList->setParent(this);

    // Just the format is prepared here; the cursor stays null, so no line is marked until
    // scriptError() sets one.
    m_errorSelection.format.setBackground(QColor(255, 210, 210));
    m_errorSelection.format.setProperty(QTextFormat::FullWidthSelection, true);
    m_edit->setDocument(nullptr);
    m_buttonCancelError->hide();
    m_tabBar->setIconSize(preferredIconSize(1.25f, this));
}

// The edit is a child widget and is destroyed after this body has run, so it has to let go of its
// document first. The documents have no parent and must be deleted by hand; a document sits either
// in a tab or in m_unusedDocs, so none is deleted twice.
ServerScriptEdit::~ServerScriptEdit()
{
    m_edit->setDocument(nullptr);
    for (int i = 0; i < m_tabBar->count(); ++i)
        delete tabDocument(i);
    qDeleteAll(m_unusedDocs);
}

// Implements switching by Ctrl+Tab: the first press opens the list of recent documents, further
// presses move through it, and releasing the modifiers activates the chosen row. The keys handled
// here return true and do not reach the base class.
bool ServerScriptEdit::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (!m_openedList->underMouse())
            m_openedList->hide();
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Qt reports Tab with Shift held as Key_Backtab, so both keys are accepted and the
        // direction is taken from the Shift modifier.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && (key->modifiers() & Qt::ControlModifier)) {
            if (m_openedList->isHidden())
                showOpened();
            // This also runs on the press that opened the list. showOpened() selects row 0, the
            // current document, so one Ctrl+Tab lands on row 1, the document used before it.
            changeOpened(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Releasing Tab while Ctrl is still down reports the Ctrl modifier and leaves the list
        // open; the choice is made once no modifier remains.
        if (key->modifiers() == Qt::NoModifier && !m_openedList->isHidden()) {
            moveToOpened();
            return true;
        }
        break;
    }
    case QEvent::FocusOut:
        m_openedList->hide();
        break;
    case QEvent::Resize:
        // Half the widget's size, centred: at 800 x 400 the list gets x 200, y 100, width 400 and
        // height 200.
        m_openedList->setGeometry(width() / 4, height() / 4, width() / 2, height() / 2);
        break;
    case QEvent::Polish:
    case QEvent::FontChange:
        m_tabBar->setIconSize(preferredIconSize(1.25f, this));
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Rows follow m_openedDocs, the most recently used document first. The pointer travels as a 64-bit
// integer in the item's data and is read back by moveToOpened(). With nothing open the list stays
// hidden.
void ServerScriptEdit::showOpened()
{
    m_openedList->clear();
    for (QTextDocument *d : qAsConst(m_openedDocs)) {
        auto *item = new QListWidgetItem(ScriptEdit::docTitle(d), m_openedList);
        item->setData(Qt::UserRole, quint64(reinterpret_cast<quintptr>(d)));
    }
    if (m_openedList->count() > 0) {
        m_openedList->setCurrentRow(0);
        m_openedList->show();
        m_openedList->raise();
    }
}

// Wraps at both ends: with 3 rows, forward from row 2 gives (2 + 1) % 3 = 0, and backward from row
// 0 gives 2. Having no current row (-1) leads to the first row forward and the last one backward.
void ServerScriptEdit::changeOpened(bool forward)
{
    const int count = m_openedList->count();
    if (count == 0)
        return;
    const int row = m_openedList->currentRow();
    m_openedList->setCurrentRow(forward ? (row + 1) % count : (row <= 0 ? count - 1 : row - 1));
}

// The stored pointer is merely compared with the tabs' pointers, not dereferenced, so a document
// whose tab has gone gives -1 and nothing happens. Changing the index triggers
// tabBar_currentChanged(), which does the actual switch.
void ServerScriptEdit::moveToOpened()
{
    m_openedList->hide();
    const QListWidgetItem *item = m_openedList->currentItem();
    if (!item)
        return;
    auto *d = reinterpret_cast<QTextDocument *>(quintptr(item->data(Qt::UserRole).toULongLong()));
    const int index = tabOf(d);
    if (index >= 0)
        m_tabBar->setCurrentIndex(index);
}

// The pointer is kept in the tab itself because tabs can be dragged: it moves along with the tab,
// where a separate list by index would fall out of step. An index out of range, such as the -1 of
// an empty bar, gives null.
QTextDocument *ServerScriptEdit::tabDocument(int index) const
{
    if (index < 0 || index >= m_tabBar->count())
        return nullptr;
    return reinterpret_cast<QTextDocument *>(m_tabBar->tabData(index).toLongLong());
}

int ServerScriptEdit::tabOf(QTextDocument *document) const
{
    for (int i = 0; i < m_tabBar->count(); ++i)
        if (tabDocument(i) == document)
            return i;
    return -1;
}

// Returns a separate list in the present tab order, so callers can loop over it while prompts run
// or tabs change.
QList<QTextDocument *> ServerScriptEdit::tabDocuments() const
{
    QList<QTextDocument *> list;
    for (int i = 0; i < m_tabBar->count(); ++i)
        if (QTextDocument *d = tabDocument(i))
            list.append(d);
    return list;
}

QTextDocument *ServerScriptEdit::currentDocument() const
{
    return tabDocument(m_tabBar->currentIndex());
}

QString ServerScriptEdit::currentFile() const
{
    QTextDocument *d = currentDocument();
    return d ? ScriptEdit::docPath(d) : QString();
}

QString ServerScriptEdit::currentTitle() const
{
    QTextDocument *d = currentDocument();
    return d ? ScriptEdit::docTitle(d) : QString();
}

// A file that can't be opened gives the same empty string as an empty file; pass ok where the two
// must be told apart.
QString ServerScriptEdit::readText(const QString &path, bool *ok)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? QString::fromUtf8(file.readAll()) : QString();
}

// Takes over the document for a new tab and makes that tab current.
void ServerScriptEdit::addDocTab(QTextDocument *document, const QString &text, const QString &toolTip)
{
    // Adding the first tab makes it current at once, before its data holds the document. The
    // signals are therefore blocked until the tab is complete, and the change handler is then
    // called once by hand.
    m_tabBar->blockSignals(true);
    const int index = m_tabBar->addTab(text);
    m_tabBar->setTabToolTip(index, toolTip);
    m_tabBar->setTabData(index, qint64(reinterpret_cast<quintptr>(document)));
    m_tabBar->setCurrentIndex(index);
    m_tabBar->blockSignals(false);
    tabBar_currentChanged(index);
    // Brings the tabs' asterisks up to date on the first edit and after a save. The connection is
    // dropped when the tab closes, and made again when the same document gets a tab later.
    connect(document, &QTextDocument::modificationChanged, this, &ServerScriptEdit::markTabs,
            Qt::UniqueConnection);
    markTabs();
    m_edit->setFocus();
}

// Moves the document to the front of m_openedDocs: from [A, B, C], switching to C gives [C, A, B].
// Removing it first keeps it from being listed twice. An index of -1 means the last tab is gone.
void ServerScriptEdit::tabBar_currentChanged(int index)
{
    if (index < 0) {
        setDocument(nullptr);
        return;
    }
    QTextDocument *document = tabDocument(index);
    m_openedDocs.removeAll(document);
    m_openedDocs.prepend(document);
    setDocument(document);
}

void ServerScriptEdit::setDocument(QTextDocument *document)
{
    // The error mark's cursor belongs to the document being left, so it is cleared before the edit
    // changes over. The message in the label stays until clearError() or the next error.
    m_errorSelection.cursor = QTextCursor();
    applyExtraSelection();
    m_edit->setDocument(document);
    emit titleChangeRequest(document ? ScriptEdit::docTitle(document) : QString());
    emit currentScriptChanged(document ? ScriptEdit::docPath(document) : QString());
}

// The edit receives a list holding a copy of m_errorSelection, so this has to be called again
// after each change of its cursor.
void ServerScriptEdit::applyExtraSelection()
{
    m_edit->setCustomExtraSelection({m_errorSelection});
}

// Rebuilds label, icon and tooltip from the document's path and state, so repeated calls don't
// pile up asterisks. A document without a path is passed over: it keeps its "[new]" label and
// doesn't count towards the modified flag that documentsChanged() carries.
void ServerScriptEdit::markTabs()
{
    bool modified = false;
    for (int i = 0; i < m_tabBar->count(); ++i) {
        QTextDocument *d = tabDocument(i);
        if (!d)
            continue;
        const QString path = ScriptEdit::docPath(d);
        if (path.isEmpty())
            continue;
        QString text = ScriptEdit::docTitle(d);
        if (d->isModified()) {
            text += QLatin1Char('*');
            modified = true;
        }
        m_tabBar->setTabText(i, text);
        // Starts out empty, so a script that is no longer part of the project loses its earlier
        // icon.
        QIcon icon;
        if (m_project.scriptFiles.contains(path))
            icon = path == m_project.mainScript ? m_iconMain : m_iconScript;
        m_tabBar->setTabIcon(i, icon);
        m_tabBar->setTabToolTip(i, QFileInfo(path).absoluteFilePath());
    }
    emit documentsChanged(modified);
}

// Reads the project scripts that have no tab from disk again. The previous documents are deleted,
// so pointers to them taken earlier, for instance through on_codeEdit_requestDocByPath(), must not
// be used after this call.
void ServerScriptEdit::prepareUnusedDocs()
{
    qDeleteAll(m_unusedDocs);
    m_unusedDocs.clear();
    QSet<QString> open;
    for (QTextDocument *d : tabDocuments())
        open.insert(ScriptEdit::docPath(d));
    open.remove(QString());
    for (const QString &path : qAsConst(m_project.scriptFiles)) {
        // The second test handles a path the project lists twice: a second insert would replace
        // the first document in the map without deleting it.
        if (open.contains(path) || m_unusedDocs.contains(path))
            continue;
        bool ok = false;
        const QString text = readText(path, &ok);
        if (!ok)
            continue;
        auto *d = new QTextDocument;
        ScriptEdit::setDocPath(d, path);
        d->setPlainText(text);
        d->setModified(false);
        m_unusedDocs.insert(path, d);
    }
}

// The project has to be stored first, since both the tab icons and the set of unopened documents
// are derived from m_project.
void ServerScriptEdit::setProject(const TQL::ServerProject &project)
{
    m_project = project;
    markTabs();
    prepareUnusedDocs();
    emit currentScriptChanged(currentFile());
}

void ServerScriptEdit::projectChanged()
{
    setProject(TQRuntime::instance()->project);
    emit titleChangeRequest(currentTitle());
}

void ServerScriptEdit::loadFile(QString path)
{
    if (path.isEmpty())
        return;
    // One file named by two texts (relative and absolute, through a link)
    // is one tab: two would let the last save silently win.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (int i = 0; i < m_tabBar->count(); ++i) {
        QTextDocument *d = tabDocument(i);
        if (!d)
            continue;
        const QString other = ScriptEdit::docPath(d);
        // canonicalFilePath() is empty for a file that doesn't exist. Without the isEmpty() test
        // two different missing files would compare equal and the wrong tab would be activated.
        if (other == path || (!canonical.isEmpty() && QFileInfo(other).canonicalFilePath() == canonical)) {
            m_tabBar->setCurrentIndex(i);
            return;
        }
    }
    // Opened before m_unusedDocs is consulted, so a file that has vanished is reported even when
    // its text is still held in memory.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, tr("Open file"), tr("Can`t open file \"%1\"!").arg(path));
        return;
    }
    // take() moves ownership from the map to the new tab. The document object stays the same, so
    // cursors already pointing into it remain valid; setTextCursor() depends on that.
    QTextDocument *d = m_unusedDocs.take(path);
    if (!d) {
        d = new QTextDocument;
        ScriptEdit::setDocPath(d, path);
        d->setPlainText(QString::fromUtf8(file.readAll()));
    }
    d->setModified(false);
    addDocTab(d, QFileInfo(path).baseName(), path);
}

void ServerScriptEdit::loadFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        loadFile(relative(path));
}

// The document gets no path, which makes saveFile() ask for a name on the first save.
void ServerScriptEdit::newScript()
{
    addDocTab(new QTextDocument, QStringLiteral("[new]"), QString());
}

void ServerScriptEdit::on_buttonNewTab_clicked()
{
    newScript();
}

void ServerScriptEdit::openScript()
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Select file"), QString(),
                                                      tr("Script files(*.qs);;Any file(*)"));
    if (!name.isEmpty())
        loadFile(relative(name));
}

// Returns false when there is no document, the name prompt was cancelled or the file couldn't be
// opened; the closing methods then keep the tab.
bool ServerScriptEdit::saveFile(QTextDocument *document)
{
    if (!document)
        return false;
    const QString path = ScriptEdit::docPath(document);
    if (path.isEmpty())
        return saveAsFile(document);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QMessageBox::critical(this, tr("Save file"), tr("Can`t open file \"%1\"!").arg(path));
        return false;
    }
    file.write(document->toPlainText().toUtf8());
    file.close();
    ScriptEdit::setDocPath(document, path);
    // A change of this flag reaches markTabs() through modificationChanged and takes the asterisk
    // off the tab.
    document->setModified(false);
    return true;
}

bool ServerScriptEdit::saveAsFile(QTextDocument *document)
{
    if (!document)
        return false;
    QString name = QFileDialog::getSaveFileName(this, tr("Save script"), ScriptEdit::docPath(document),
                                                tr("Script files(*.qs)"));
    if (name.isEmpty())
        return false;
    name = relative(withSuffix(name));
    // The path must be set before saveFile() is called: that method comes back here for a document
    // without one, and would ask for the name again.
    ScriptEdit::setDocPath(document, name);
    if (document == currentDocument()) {
        markTabs();
        emit titleChangeRequest(ScriptEdit::docTitle(document));
        emit currentScriptChanged(name);
    }
    return saveFile(document);
}

// Works like saveAsFile() but with a given name instead of a prompt: the current document takes
// over the new path and is then written there.
void ServerScriptEdit::saveCurrentScriptTo(QString path)
{
    QTextDocument *d = currentDocument();
    if (path.isEmpty() || !d)
        return;
    path = relative(withSuffix(path));
    ScriptEdit::setDocPath(d, path);
    markTabs();
    emit titleChangeRequest(ScriptEdit::docTitle(d));
    emit currentScriptChanged(path);
    saveFile(d);
}

void ServerScriptEdit::saveCurrentScript()
{
    saveFile(currentDocument());
}

void ServerScriptEdit::saveAsCurrentScript()
{
    saveAsFile(currentDocument());
}

// Scripts without a path bring up the name prompt. A save that is cancelled or fails doesn't stop
// the remaining ones.
void ServerScriptEdit::saveAllScripts()
{
    for (QTextDocument *d : tabDocuments())
        if (d->isModified())
            saveFile(d);
}

// A modified document is offered for saving first; on Cancel, or on Yes followed by a failed save,
// the tab stays as it was.
void ServerScriptEdit::tabBar_tabCloseRequested(int index)
{
    QTextDocument *d = tabDocument(index);
    if (!d)
        return;
    if (d->isModified()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Close script"), tr("Save changes in \"%1\"?").arg(ScriptEdit::docTitle(d)),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !saveFile(d)))
            return;
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
    }
    if (d == currentDocument())
        setDocument(nullptr);
    const QString path = ScriptEdit::docPath(d);
    // Without this, resetting the text and the modified flag below would call markTabs() in the
    // middle of the close.
    disconnect(d, nullptr, this, nullptr);
    m_openedDocs.removeAll(d);
    // A project script must remain available to includes and searches, so its document moves to
    // m_unusedDocs instead of being deleted. Its text is read again from disk, which drops edits
    // the user chose not to save.
    if (!path.isEmpty() && m_project.scriptFiles.contains(path)) {
        d->setPlainText(readText(path));
        d->setModified(false);
        // Inserting over an existing key would lose the old document, so it is deleted first; when
        // there is none, deleting null does nothing.
        delete m_unusedDocs.value(path);
        m_unusedDocs.insert(path, d);
    } else {
        d->deleteLater();
    }
    // The position is looked up again because the prompts above run their own event loop and the
    // index passed in may no longer fit. Removing the current tab emits currentChanged, which puts
    // the next document into the edit.
    m_tabBar->removeTab(tabOf(d));
    markTabs();
}

void ServerScriptEdit::closeCurrentScript()
{
    const int index = tabOf(currentDocument());
    if (index >= 0)
        tabBar_tabCloseRequested(index);
}

// Works in two passes: the questions come first, and tabs are removed after the last one is
// answered. A false result therefore leaves every tab open, though documents already saved stay
// saved.
bool ServerScriptEdit::closeAll()
{
    // Unsaved edits are offered for saving before everything goes: a
    // project opened over them would otherwise drop them unasked.
    for (QTextDocument *d : tabDocuments()) {
        if (!d->isModified())
            continue;
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Close script"), tr("Save changes in \"%1\"?").arg(ScriptEdit::docTitle(d)),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            if (!saveFile(d))
                return false;
        } else if (answer != QMessageBox::No) {
            // Reached by Cancel and by closing the box without an answer.
            return false;
        }
    }
    setDocument(nullptr);
    while (m_tabBar->count() > 0) {
        QTextDocument *d = tabDocument(0);
        if (d) {
            disconnect(d, nullptr, this, nullptr);
            d->deleteLater();
        }
        // With signals on, each removal would load the next tab's document into the edit and put
        // it back into m_openedDocs, though it is about to be deleted.
        m_tabBar->blockSignals(true);
        m_tabBar->removeTab(0);
        m_tabBar->blockSignals(false);
    }
    setDocument(nullptr);
    m_openedDocs.clear();
    // Has to follow the removal of the tabs: scripts that still have one are left out, so the
    // closed project scripts get their documents here.
    prepareUnusedDocs();
    markTabs();
    return true;
}

// Searches the tabs in order, then the project scripts without a tab, and returns the first hit as
// a selection. With no hit the cursor is null and document is set to the current one, or null
// without a tab; insertHandler() uses that as the place to insert.
QTextCursor ServerScriptEdit::findInDocs(const QString &text, QTextDocument *&document, bool caseSensitive)
{
    QList<QTextDocument *> docs = tabDocuments();
    docs += m_unusedDocs.values();
    const QTextDocument::FindFlags flags =
        caseSensitive ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    for (QTextDocument *d : qAsConst(docs)) {
        const QTextCursor hit = d->find(text, 0, flags);
        if (!hit.isNull()) {
            document = d;
            return hit;
        }
    }
    document = currentDocument();
    return QTextCursor();
}

// Does nothing when the text already occurs in an open document or a project script. Otherwise it
// becomes the first line of the current script, since a new cursor stands at position 0, and the
// step left puts the caret at the end of that line.
void ServerScriptEdit::insertInclude(const QString &include)
{
    QTextDocument *found = nullptr;
    if (!findInDocs(include, found).isNull())
        return;
    QTextDocument *d = currentDocument();
    if (!d)
        return;
    QTextCursor cursor(d);
    cursor.insertText(include + QLatin1Char('\n'));
    cursor.movePosition(QTextCursor::Left);
    m_edit->setTextCursor(cursor);
    m_edit->setFocus();
}

// The open tabs come first, so the scanner sees unsaved edits. Paths are compared as plain text.
// When nothing matches, *ret is left untouched, so the caller must initialise it.
void ServerScriptEdit::on_codeEdit_requestDocByPath(QString path, QTextDocument **ret)
{
    if (!ret)
        return;
    for (QTextDocument *d : tabDocuments())
        if (ScriptEdit::docPath(d) == path) {
            *ret = d;
            return;
        }
    if (QTextDocument *d = m_unusedDocs.value(path))
        *ret = d;
}

// A negative pos just opens the file and leaves the caret alone.
void ServerScriptEdit::on_codeEdit_gotoDoc(QString path, int pos)
{
    if (path.isEmpty())
        return;
    loadFile(path);
    QTextDocument *d = currentDocument();
    if (pos >= 0 && d) {
        QTextCursor cursor(d);
        // characterCount() includes the closing paragraph separator: for "abc" it is 4, so the
        // last valid position is 3.
        cursor.setPosition(qMin(pos, d->characterCount() - 1));
        setTextCursor(cursor);
    }
}

void ServerScriptEdit::gotoLine(const QString &path, int line)
{
    on_codeEdit_gotoDoc(path, 0);
    QTextDocument *d = currentDocument();
    if (!d)
        return;
    QTextCursor cursor(d);
    if (line > 1)
        cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, line - 1);
    setTextCursor(cursor);
}

void ServerScriptEdit::setTextCursor(const QTextCursor &cursor)
{
    if (cursor.isNull() || !cursor.document())
        return;
    // Brings the cursor's document into the edit first, as the cursor is valid for that document
    // alone. A project script without a tab gets one here around the same document object. A
    // script without a path isn't switched to, so it has to be current already.
    loadFile(ScriptEdit::docPath(cursor.document()));
    m_edit->setTextCursor(cursor);
    m_edit->centerCursor();
    m_edit->setFocus();
}

void ServerScriptEdit::scriptError(int line, const QString &path, const QString &text)
{
    // Must come before the mark is set: switching tabs runs setDocument(), which clears
    // m_errorSelection.
    gotoLine(path, line);
    if (QTextDocument *d = m_edit->document()) {
        QTextCursor cursor(d->firstBlock());
        if (line > 1)
            cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, line - 1);
        cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
        m_errorSelection.cursor = cursor;
    }
    m_labelSyntax->setText(text);
    m_buttonCancelError->show();
    applyExtraSelection();
}

void ServerScriptEdit::clearError()
{
    m_labelSyntax->setText(tr("No syntax problems"));
    m_errorSelection.cursor = QTextCursor();
    m_buttonCancelError->hide();
    applyExtraSelection();
}

void ServerScriptEdit::on_labelSyntax_linkActivated(QString link)
{
    const QStringList parts = link.split(QLatin1Char(':'));
    if (parts.size() >= 2)
        gotoLine(parts.at(0), parts.at(1).toInt());
}

void ServerScriptEdit::insertText(const QString &text)
{
    QTextCursor cursor = m_edit->textCursor();
    cursor.insertText(text);
    // textCursor() returns a copy, so the moved cursor has to be set back for the caret to follow.
    m_edit->setTextCursor(cursor);
}

// Inserts the name with empty parentheses in place of the parameter list. For "move(x, y)" the
// caret ends up between the parentheses, ready for arguments; for "stop()" the list is just 2
// characters long and the caret stays behind them.
void ServerScriptEdit::insertFunction(const QString &call)
{
    const int open = call.indexOf(QLatin1Char('('));
    const QString name = open < 0 ? call : call.left(open);
    const QString arguments = open < 0 ? QString() : call.mid(open);
    QTextCursor cursor = m_edit->textCursor();
    cursor.insertText(name + QStringLiteral("()"));
    if (arguments.size() > 2)
        cursor.movePosition(QTextCursor::Left);
    m_edit->setTextCursor(cursor);
}

// Goes to the handler that contains the search text, or appends an empty one to the current script
// when no document has it.
void ServerScriptEdit::insertHandler(const QString &head, const QString &search, bool oneUndoStep)
{
    QTextDocument *d = nullptr;
    QTextCursor cursor = findInDocs(search, d, true);
    if (!d)
        return;
    if (cursor.isNull()) {
        cursor = QTextCursor(d);
        cursor.movePosition(QTextCursor::End);
        if (oneUndoStep)
            cursor.beginEditBlock();
        cursor.insertText(QLatin1Char('\n') + head + QStringLiteral(" {\n\t\n}\n"));
        if (oneUndoStep)
            cursor.endEditBlock();
        // The inserted text ends in tab, newline, brace, newline; three steps back from the end
        // put the caret right behind the tab, inside the empty body.
        cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 3);
    } else {
        // Goes from the hit to the start of its line, one line down and one character right, which
        // is behind the tab in a body laid out like the one inserted above.
        cursor.clearSelection();
        cursor.movePosition(QTextCursor::StartOfLine);
        cursor.movePosition(QTextCursor::Down);
        cursor.movePosition(QTextCursor::Right);
    }
    setTextCursor(cursor);
}

// Searches for the part before the parenthesis, so a handler whose parameters were renamed is
// still found: "function onKey(key)" is looked up as "function onKey".
void ServerScriptEdit::insertEvent(const QString &head)
{
    const int open = head.indexOf(QLatin1Char('('));
    insertHandler(head, open < 0 ? head : head.left(open), false);
}

// Builds the handler's head from the signal's signature, numbering parameters without a name:
// valueChanged(int) of the object dial gives "function on_dial_valueChanged(a0)". The whole head
// is searched for, parameters included.
void ServerScriptEdit::addSignal(const QMetaMethod &signal, const QString &objectName)
{
    QString name = QString::fromLatin1(signal.methodSignature().constData());
    name = name.left(name.indexOf(QLatin1Char('(')));
    QStringList parameters;
    const QList<QByteArray> names = signal.parameterNames();
    for (int i = 0; i < names.size(); ++i)
        parameters << (names.at(i).isEmpty() ? QStringLiteral("a%1").arg(i)
                                             : QString::fromLatin1(names.at(i)));
    const QString head =
        QStringLiteral("function on_%1_%2(%3)").arg(objectName, name, parameters.join(QStringLiteral(", ")));
    insertHandler(head, head, true);
}

void ServerScriptEdit::clearForm()
{
    // Cleared before updateACObjects() so that the update runs without the old form.
    m_edit->form = nullptr;
    m_edit->updateACObjects();
}

// Rewrites relative paths so that they name the same files from another directory: from /a/p to
// /a, "x.qs" becomes "p/x.qs". Absolute paths and unsaved scripts are left alone. Documents in
// m_unusedDocs keep their old keys until prepareUnusedDocs() runs again.
void ServerScriptEdit::rebase(const QDir &from, const QDir &to)
{
    for (QTextDocument *d : tabDocuments()) {
        const QString path = ScriptEdit::docPath(d);
        if (!path.isEmpty() && QDir::isRelativePath(path))
            ScriptEdit::setDocPath(d, to.relativeFilePath(from.absoluteFilePath(path)));
    }
    markTabs();
}
