/*
 * Wraps a plain text view with a completion pop-up, Ctrl+click links and delayed parsing; what is
 * offered and parsed comes from a subclass through virtual hooks. Keys reach the pop-up first,
 * then the text view, and afterKey then decides from the changed text whether the list opens,
 * narrows or closes. showCompletion splits the text before the cursor into a scope and a started
 * word, asks autoCompletitionList and fills the pop-up. Its rows hold indexes into m_offers, so
 * rows and offers must be filled and cleared together. Without a document the view shows a
 * read-only placeholder.
 */
#include "qcodeedit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Only the end of a long line is read for the scope.
constexpr int MaxScopeText = 512;
// Holds an entry row's index into m_offers. Group headers have no data here, which is how the code
// tells the two kinds of row apart.
constexpr int OfferRole = Qt::UserRole;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The name of an entry up to its parameter list.
QString bareName(const QString &name)
{
    const int open = name.indexOf(QLatin1Char('('));
    return (open < 0 ? name : name.left(open)).trimmed();
}

}  // namespace

// The text view: hands keys to the pop-up first and reports Ctrl+clicks.
class QCodeEdit::TextEdit : public QPlainTextEdit
{
public:
    explicit TextEdit(QCodeEdit *owner)
        : QPlainTextEdit(owner)
        , m_owner(owner)
    {}

protected:
    // The order matters: the open pop-up may consume the key, and afterKey runs only after the
    // text view has handled it, because it reads the word as it stands with the new character.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_owner->isCompletionVisible() && m_owner->popupKey(event->key())) {
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
            m_owner->showCompletion();
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        m_owner->afterKey(event->text(), event->key());
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The offers belong to the word at the old cursor position, which the click is about to
        // change.
        m_owner->hideCompletion();
        QPlainTextEdit::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QPlainTextEdit::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))
            m_owner->linkAt(event->pos());
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QPlainTextEdit::focusOutEvent(event);
        // A context menu takes the focus with this reason and gives it back, so the list may stay.
        if (event->reason() != Qt::PopupFocusReason)
            m_owner->hideCompletion();
    }

private:
    QCodeEdit *m_owner;
};

QCodeEdit::QCodeEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new TextEdit(this))
    , m_placeholder(new QTextDocument(this))
    , m_popup(new QTreeWidget(this))
    , m_parseTimer(new QTimer(this))
{
    m_placeholder->setObjectName(QStringLiteral("_q_placeholder"));
    // QPlainTextEdit works only with a document that has this kind of layout, which a plain
    // QTextDocument does not get by itself.
    m_placeholder->setDocumentLayout(new QPlainTextDocumentLayout(m_placeholder));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    setFocusProxy(m_edit);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);

    m_popup->setObjectName(QStringLiteral("_q_completion"));
    m_popup->setColumnCount(2);
    m_popup->setHeaderHidden(true);
    m_popup->setRootIsDecorated(false);
    // The keyboard stays with the text view, so typing goes on while the list is open and opening
    // it does not trigger the focus-out that would close it.
    m_popup->setFocusPolicy(Qt::NoFocus);
    m_popup->setUniformRowHeights(true);
    m_popup->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_popup->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_popup->header()->setStretchLastSection(false);
    m_popup->hide();
    // Mouse events of an item view arrive at its viewport, not at the view itself.
    m_popup->viewport()->installEventFilter(this);

    m_parseTimer->setSingleShot(true);
    m_parseTimer->setInterval(ParseDelayMs);
    connect(m_parseTimer, &QTimer::timeout, this, [this] {
        if (m_document)
            parse();
    });
    connect(m_edit, &QPlainTextEdit::undoAvailable, this, &QCodeEdit::undoAvailable);
    connect(m_edit, &QPlainTextEdit::redoAvailable, this, &QCodeEdit::redoAvailable);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &QCodeEdit::textChanged);

    // A new editor shows a document of its own, which subclasses may set
    // up (highlighters) at construction.
    auto *own = new QTextDocument(this);
    own->setDocumentLayout(new QPlainTextDocumentLayout(own));
    // Called from the constructor, this reaches only the base version of documentChanged. The
    // timer started here fires from the event loop, after construction, and so runs the subclass's
    // parse.
    setDocument(own);
}

QCodeEdit::~QCodeEdit()
{
    // The text view must not keep a document that may go before it, and
    // the editor's own document goes with its children.
    if (m_document)
        disconnect(m_document, &QObject::destroyed, this, &QCodeEdit::documentDestroyed);
    // Cleared before the switch, so that a text change it may report starts no parse.
    m_document = nullptr;
    m_edit->setDocument(m_placeholder);
    // The text view calls back into the editor (losing the focus hides the
    // pop-up; its signals are the editor's), and QWidget's destructor would
    // move the focus and delete the view only once this is no longer a
    // QCodeEdit: the view goes now, while the editor is whole.
    delete m_edit;
    m_edit = nullptr;
}

void QCodeEdit::registerAutoCompletitionClass(int id, ACClassType type, const QString &name,
                                              const QIcon &icon)
{
    m_groups.insert(id, {type, name, icon});
}

bool QCodeEdit::matchWritten(const QString &candidate, const QString &written)
{
    return candidate.startsWith(written, Qt::CaseInsensitive);
}

// Walks backwards from the cursor: first over the started word, then over one "name." after the
// other. For "x = foo.bar.ba" written becomes "ba" and the scope is foo, bar; the space before foo
// ends the chain. For "f().ba" the scope is a single empty string, which differs from the empty
// list that a word without a dot gives.
QStringList QCodeEdit::splitScope(const QString &textBeforeCursor, QString *written)
{
    const QString text = textBeforeCursor.right(MaxScopeText);
    int i = text.size();
    while (i > 0 && isWordChar(text.at(i - 1)))
        --i;
    *written = text.mid(i);
    QStringList scope;
    while (i > 0 && text.at(i - 1) == QLatin1Char('.')) {
        // The position of the dot itself; the name before it ends there, exclusive.
        const int end = i - 1;
        int start = end;
        while (start > 0 && isWordChar(text.at(start - 1)))
            --start;
        if (start == end) {
            // Not a name before the dot (a call's result, a bracket): the
            // chain has no name to start from.
            scope.prepend(QString());
            break;
        }
        scope.prepend(text.mid(start, end - start));
        i = start;
    }
    return scope;
}

// The base offers nothing, so the pop-up stays closed until a subclass answers here. Answers need
// not be filtered by the started word: showCompletion does that.
QList<QCodeEdit::ACGroup> QCodeEdit::autoCompletitionList(const QStringList &, const QString &) const
{
    return {};
}

// Runs ParseDelayMs after the last change of the text or after a document was set, and only while
// there is a document.
void QCodeEdit::parse() {}

void QCodeEdit::documentUnset() {}

void QCodeEdit::documentChanged(QTextDocument *) {}

void QCodeEdit::linkClicked(const ACEntry &) {}

// Refuses by default, so a subclass must override this as well as linkClicked before links do
// anything.
bool QCodeEdit::linkValidate(const ACEntry &)
{
    return false;
}

// Switches the shown document without taking ownership. The old one is let go first, with
// documentUnset called while m_document still points to it; documentChanged comes last, when the
// view already shows the new one. Null shows the read-only placeholder.
void QCodeEdit::setDocument(QTextDocument *document)
{
    if (document == m_document)
        return;
    hideCompletion();
    m_parseTimer->stop();
    if (m_document) {
        disconnect(m_document, &QObject::destroyed, this, &QCodeEdit::documentDestroyed);
        documentUnset();
    }
    m_document = document;
    if (document) {
        // The text view lays out plain text only; a document made without a
        // layout gets that one.
        if (!qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout()))
            document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        m_edit->setDocument(document);
        // Lifts any read-only state, including one a caller set on the text view before the
        // switch.
        m_edit->setReadOnly(false);
        // Owners delete their documents; one that goes while shown leaves
        // the editor empty.
        connect(document, &QObject::destroyed, this, &QCodeEdit::documentDestroyed, Qt::UniqueConnection);
        m_parseTimer->start();
    } else {
        m_edit->setDocument(m_placeholder);
        m_edit->setReadOnly(true);
    }
    m_edit->setExtraSelections(m_extraSelections);
    documentChanged(document);
}

// The signal comes from QObject's destructor, when the object is no longer a QTextDocument. Its
// address is therefore only compared, and documentUnset is not called as it is on an ordinary
// switch.
void QCodeEdit::documentDestroyed(QObject *document)
{
    if (document != m_document)
        return;
    m_document = nullptr;
    m_parseTimer->stop();
    hideCompletion();
    m_edit->setDocument(m_placeholder);
    m_edit->setReadOnly(true);
    documentChanged(nullptr);
}

QPlainTextEdit *QCodeEdit::textEdit() const
{
    return m_edit;
}

QTextCursor QCodeEdit::textCursor() const
{
    return m_edit->textCursor();
}

void QCodeEdit::setTextCursor(const QTextCursor &cursor)
{
    // A cursor of another document, such as one kept from before a switch, cannot be used in this
    // view and is ignored.
    if (cursor.isNull() || cursor.document() != m_edit->document())
        return;
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
}

QFont QCodeEdit::editorFont() const
{
    return m_edit->font();
}

void QCodeEdit::setEditorFont(const QFont &font)
{
    m_edit->setFont(font);
    // A tab is four spaces wide in the given font, so it must be worked out again with each font:
    // at 8 pixels a space it is 32.
    m_edit->setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
}

void QCodeEdit::setCustomExtraSelection(const QList<QTextEdit::ExtraSelection> &selections)
{
    m_extraSelections = selections;
    m_edit->setExtraSelections(selections);
}

QStringList QCodeEdit::cursorScope() const
{
    QString written;
    const QTextCursor cursor = m_edit->textCursor();
    // Only the cursor's own line up to the cursor is read, so a chain that began on the line above
    // is not followed.
    return splitScope(cursor.block().text().left(cursor.positionInBlock()), &written);
}

QString QCodeEdit::cursorWritten() const
{
    QString written;
    const QTextCursor cursor = m_edit->textCursor();
    splitScope(cursor.block().text().left(cursor.positionInBlock()), &written);
    return written;
}

bool QCodeEdit::isUndoAvailable() const
{
    return m_edit->document()->isUndoAvailable();
}

bool QCodeEdit::isRedoAvailable() const
{
    return m_edit->document()->isRedoAvailable();
}

void QCodeEdit::undo()
{
    m_edit->undo();
}

void QCodeEdit::redo()
{
    m_edit->redo();
}

void QCodeEdit::centerCursor()
{
    m_edit->centerCursor();
}

void QCodeEdit::scrollToTop()
{
    QTextCursor cursor = m_edit->textCursor();
    // Moves the anchor too, so a selection is dropped.
    cursor.movePosition(QTextCursor::Start);
    m_edit->setTextCursor(cursor);
    m_edit->verticalScrollBar()->setValue(0);
    m_edit->horizontalScrollBar()->setValue(0);
}

void QCodeEdit::textChanged()
{
    // Starting a running timer begins its interval anew, so steady typing keeps putting the parse
    // off until a pause.
    if (m_document)
        m_parseTimer->start();
}

bool QCodeEdit::isCompletionVisible() const
{
    // Asks for the pop-up's own state: isVisible would also be false while a parent window is not
    // shown.
    return !m_popup->isHidden();
}

QCodeEdit::ACEntry QCodeEdit::currentCompletion() const
{
    const QTreeWidgetItem *item = m_popup->currentItem();
    if (!isCompletionVisible() || !item)
        return ACEntry();
    const QVariant index = item->data(0, OfferRole);
    return index.isValid() ? m_offers.value(index.toInt()).entry : ACEntry();
}

void QCodeEdit::hideCompletion()
{
    m_popup->hide();
    m_popup->clear();
    // Destroys the offers, so callers that still need one must have copied it out before.
    m_offers.clear();
}

// Fills the pop-up anew from the text at the cursor, also when it is already open; this is how the
// list narrows while typing. When no entry matches, it closes instead.
void QCodeEdit::showCompletion()
{
    if (!m_document) {
        hideCompletion();
        return;
    }
    QString written;
    const QTextCursor cursor = m_edit->textCursor();
    const QStringList scope = splitScope(cursor.block().text().left(cursor.positionInBlock()), &written);
    const QList<ACGroup> answer = autoCompletitionList(scope, written);

    // Pairs of one id make one group, in the order the ids first come.
    QList<int> order;
    QHash<int, QList<ACEntry>> entries;
    for (const ACGroup &group : answer) {
        // Asked before operator[] below creates the key. Pairs with the ids 2, 1, 2 thus give the
        // order 2, 1, with both lists of id 2 joined under one header.
        if (!entries.contains(group.first))
            order.append(group.first);
        QList<ACEntry> &list = entries[group.first];
        for (const ACEntry &entry : group.second)
            if (matchWritten(entry.name, written))
                list.append(entry);
    }

    m_popup->clear();
    m_offers.clear();
    QTreeWidgetItem *first = nullptr;
    for (int id : qAsConst(order)) {
        // May be empty when the filter left nothing of the group; it then gets no header.
        const QList<ACEntry> &list = entries.value(id);
        if (list.isEmpty())
            continue;
        const Group group = m_groups.value(id);
        auto *header = new QTreeWidgetItem(m_popup);
        header->setText(0, group.name.isEmpty() ? tr("Group %1").arg(id) : group.name);
        header->setIcon(0, group.icon);
        QFont bold = m_popup->font();
        bold.setBold(true);
        header->setFont(0, bold);
        // Enabled but not selectable, as a header is no choice.
        header->setFlags(Qt::ItemIsEnabled);
        header->setFirstColumnSpanned(true);
        for (const ACEntry &entry : list) {
            auto *item = new QTreeWidgetItem(m_popup);
            item->setText(0, QStringLiteral("  ") + entry.name);
            item->setText(1, entry.type);
            item->setIcon(0, group.icon);
            if (!entry.hint.isEmpty()) {
                item->setToolTip(0, entry.hint);
                item->setToolTip(1, entry.hint);
            }
            // The size before the append is the index that the offer gets on the next line.
            item->setData(0, OfferRole, m_offers.size());
            m_offers.append({entry, group.type});
            if (!first)
                first = item;
        }
    }
    if (!first) {
        hideCompletion();
        return;
    }
    // With the first entry current, Return or Tab accepts it without an arrow key.
    m_popup->setCurrentItem(first);
    placePopup();
    m_popup->show();
    m_popup->raise();
}

// The pop-up is a child of the editor, not a window, so it has to fit inside: at most 12 rows,
// below the cursor line if there is room and otherwise above it.
void QCodeEdit::placePopup()
{
    const QRect cursorRect = m_edit->cursorRect();
    const QPoint below = m_edit->viewport()->mapTo(this, cursorRect.bottomLeft());
    const QPoint above = m_edit->viewport()->mapTo(this, cursorRect.topLeft());
    const int rowHeight = qMax(m_popup->sizeHintForRow(0), m_popup->fontMetrics().height() + 2);
    const int rows = qMin(m_popup->topLevelItemCount(), 12);
    // Twelve rows of 18 pixels with a frame of 1 make 216 + 2 + 2 = 220. The editor's height is
    // the limit, but never less than three rows.
    const int height =
        qMin(rows * rowHeight + 2 * m_popup->frameWidth() + 2, qMax(rowHeight * 3, this->height()));
    const int width = qMin(qMax(260, this->width() / 2), this->width());
    int x = qBound(0, below.x(), qMax(0, this->width() - width));
    int y = below.y() + 2;
    // In an editor 400 high with the cursor line from 282 to 300, a list of 220 would start at 302
    // and end at 522; 282 - 220 leaves 62 above, so it goes to y = 60.
    if (y + height > this->height() && above.y() - height >= 0)
        y = above.y() - height - 2;
    y = qBound(0, y, qMax(0, this->height() - height));
    m_popup->setGeometry(x, y, width, height);
}

void QCodeEdit::moveSelection(int step)
{
    const int count = m_popup->topLevelItemCount();
    int row = m_popup->indexOfTopLevelItem(m_popup->currentItem());
    const int direction = step < 0 ? -1 : 1;
    // Counts entries, not rows. With rows header, a, b, header, c, one step down from b lands on
    // c, and ten steps down from a also end on c.
    int remaining = qAbs(step);
    int candidate = row;
    // Steps over group headers; stops at the first or last entry.
    while (remaining > 0) {
        int next = candidate + direction;
        while (next >= 0 && next < count && !m_popup->topLevelItem(next)->data(0, OfferRole).isValid())
            next += direction;
        // No entry is left this way. The candidate stays at the last entry reached, so Up on the
        // first one does not land on its header.
        if (next < 0 || next >= count)
            break;
        candidate = next;
        --remaining;
    }
    if (candidate != row && candidate >= 0)
        m_popup->setCurrentItem(m_popup->topLevelItem(candidate));
}

// True means the key is used up and the text view never sees it. Other keys return false, change
// the text as usual and reach the list again through afterKey.
bool QCodeEdit::popupKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_PageUp:
        moveSelection(-10);
        return true;
    case Qt::Key_PageDown:
        moveSelection(10);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: {
        const QTreeWidgetItem *item = m_popup->currentItem();
        if (item && item->data(0, OfferRole).isValid()) {
            // A copy, not a reference into m_offers: insertCompletion closes the pop-up first,
            // which clears that list.
            const Offer offer = m_offers.value(item->data(0, OfferRole).toInt());
            insertCompletion(offer);
        } else {
            hideCompletion();
        }
        return true;
    }
    case Qt::Key_Escape:
        hideCompletion();
        return true;
    default:
        return false;
    }
}

// Decides about the list after a key has changed the text. A dot always asks for the members of
// what stands before it.
void QCodeEdit::afterKey(const QString &typed, int key)
{
    if (!m_document)
        return;
    if (typed == QLatin1String(".")) {
        showCompletion();
        return;
    }
    const bool word = typed.size() == 1 && isWordChar(typed.at(0));
    if (word || (key == Qt::Key_Backspace && isCompletionVisible())) {
        // The list opens by itself from two characters on, but once open it stays with one: "s"
        // shows nothing, "si" opens it, Backspace to "s" keeps it and one more Backspace closes
        // it.
        if (cursorWritten().size() >= 2 || (isCompletionVisible() && !cursorWritten().isEmpty()))
            showCompletion();
        else
            hideCompletion();
        return;
    }
    // Other typed characters and sideways moves leave the word. Keys without text, such as Shift
    // alone, keep the list open, so a capital letter can be typed into it.
    if (!typed.isEmpty() || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home
        || key == Qt::Key_End)
        hideCompletion();
}

void QCodeEdit::insertCompletion(const Offer &offer)
{
    hideCompletion();
    QTextCursor cursor = m_edit->textCursor();
    const QString written = cursorWritten();
    // Selects the started word so that insertText replaces it, which also corrects its case: "ab"
    // becomes "Abs", not "abs".
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, written.size());
    QString text = offer.entry.name;
    int back = 0;
    if (offer.type == ACFunction) {
        const int open = text.indexOf(QLatin1Char('('));
        const int close = text.lastIndexOf(QLatin1Char(')'));
        // Tells whether anything stands between the brackets. "Abs(x)" is inserted as "Abs()" with
        // the cursor stepped back by 1, between the brackets; "now()" leaves it behind them.
        const bool parameters =
            open >= 0 && close > open && !text.mid(open + 1, close - open - 1).trimmed().isEmpty();
        text = bareName(text) + QStringLiteral("()");
        back = parameters ? 1 : 0;
    } else if (offer.type == ACNamespace) {
        text += QLatin1Char('.');
    }
    cursor.insertText(text);
    cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, back);
    // textCursor() returned a copy; its edits change the document, but its position counts for the
    // view only once it is set back.
    m_edit->setTextCursor(cursor);
    if (offer.type == ACNamespace)
        showCompletion();
}

bool QCodeEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            popupClicked(m_popup->itemAt(mouse->pos()), mouse->modifiers() & Qt::ControlModifier);
            // Handled here, so the tree does not act on the release as well, after its rows may
            // have been deleted.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QCodeEdit::popupClicked(QTreeWidgetItem *item, bool link)
{
    const QVariant index = item ? item->data(0, OfferRole) : QVariant();
    // A click on a header or on empty space leaves the list as it is.
    if (!index.isValid())
        return;
    // Copied, since both ways below clear m_offers before the offer is last used.
    const Offer offer = m_offers.value(index.toInt());
    if (link) {
        hideCompletion();
        follow(offer.entry);
        return;
    }
    insertCompletion(offer);
    m_edit->setFocus();
}

void QCodeEdit::linkAt(const QPoint &position)
{
    if (!m_document)
        return;
    const QTextCursor at = m_edit->cursorForPosition(position);
    const QString line = at.block().text();
    // Moves on to the end of the clicked word, because splitScope reads only what lies before the
    // given end. A click inside "bar" of "foo.bar.baz" passes "foo.bar" and gives the word bar in
    // the scope foo.
    int end = at.positionInBlock();
    while (end < line.size() && isWordChar(line.at(end)))
        ++end;
    QString word;
    const QStringList scope = splitScope(line.left(end), &word);
    if (word.isEmpty())
        return;
    const QList<ACGroup> answer = autoCompletitionList(scope, word);
    for (const ACGroup &group : answer) {
        for (const ACEntry &entry : group.second) {
            // Unlike the completion filter this wants the whole name in the same case, without its
            // parameter list. The first match ends the search even when linkValidate then refuses
            // it.
            if (bareName(entry.name) == word) {
                follow(entry);
                return;
            }
        }
    }
}

void QCodeEdit::follow(const ACEntry &entry)
{
    if (linkValidate(entry))
        linkClicked(entry);
}
