#pragma once
// Code editor with grouped completion. Subclasses supply the language: they
// register completion groups (an id, a class type, a name and an icon) and
// answer autoCompletitionList with groups of entries for the names written
// before the cursor; the editor shows them in a pop-up under the cursor,
// group by group, and inserts the one chosen.
//
// The scope is the chain of dotted names before the word being written:
// for "ui.button1.se" the scope is ("ui", "button1") and the written word
// "se"; a chain that does not start at a name (as after "f().") gets an
// empty first name. A candidate matches when it starts with the written
// word, in any case (matchWritten). The pop-up opens after a "." and while
// a word of two or more characters is typed, or on Ctrl+Space; Up, Down,
// Page Up and Page Down choose, Return or Tab insert, Escape closes.
// Inserting by class type: ACFunction entries go in as their name up to
// "(" and a pair of brackets (the cursor inside when the entry names
// parameters), ACNamespace entries with a "." after them (completion opens
// again); ACPlain entries as they are.
//
// Links: Ctrl+click on a word of the text, or on an entry of the pop-up, is
// the link gesture. The editor finds the entry of that name for the scope
// at the word, asks linkValidate and, when it agrees, calls linkClicked.
//
// The editor shows a document it does not own (setDocument; null shows an
// empty read-only page) and calls parse() once the text has rested for
// ParseDelayMs after a change, and after a new document was set. GUI thread
// only.

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <kel/kel_export.h>

class QPlainTextEdit;
class QTextDocument;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_EXPORT QCodeEdit : public QWidget
{
    Q_OBJECT

public:
    // One completion candidate.
    struct ACEntry
    {
        ACEntry() = default;
        ACEntry(const QString &type, const QString &name, const QString &hint)
            : type(type)
            , name(name)
            , hint(hint)
        {}

        QString type;  // kind or type text shown beside the name
        QString name;  // what is offered and inserted
        QString hint;  // description (the entry's tool tip)
        int pos = -1;  // where the name is defined in the document of path
        QString path;
        QUrl link;
        QVariant data;
    };
    using ACGroup = QPair<int, QList<ACEntry>>;

    enum ACClassType { ACPlain = 0, ACFunction = 1, ACNamespace = 2 };

    static constexpr int ParseDelayMs = 400;

    explicit QCodeEdit(QWidget *parent = nullptr);
    ~QCodeEdit() override;

    // Completion groups, by id; registering an id again replaces it.
    void registerAutoCompletitionClass(int id, ACClassType type, const QString &name, const QIcon &icon);
    static bool matchWritten(const QString &candidate, const QString &written);
    // The scope of the text before a cursor, and the word being written.
    static QStringList splitScope(const QString &textBeforeCursor, QString *written);

    // The hooks, in this order.
    // The completion groups for a scope and written word; none by default.
    virtual QList<ACGroup> autoCompletitionList(const QStringList &scope, const QString &written) const;
    // Called after the text rested (see ParseDelayMs).
    virtual void parse();
    // The shown document is about to be replaced (or dropped).
    virtual void documentUnset();
    // The editor shows another document (null: none).
    virtual void documentChanged(QTextDocument *document);
    virtual void linkClicked(const ACEntry &entry);
    // Whether an entry is a link; false by default.
    virtual bool linkValidate(const ACEntry &entry);

    // The shown document; null when none is shown.
    QTextDocument *document() const { return m_document; }
    void setDocument(QTextDocument *document);
    QPlainTextEdit *textEdit() const;

    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor &cursor);
    QFont editorFont() const;
    void setEditorFont(const QFont &font);
    // Extra selections drawn over the text (errors, marks).
    void setCustomExtraSelection(const QList<QTextEdit::ExtraSelection> &selections);
    // The scope at the text cursor (see splitScope).
    QStringList cursorScope() const;
    QString cursorWritten() const;

    bool isUndoAvailable() const;
    bool isRedoAvailable() const;
    bool isCompletionVisible() const;
    // The entry the pop-up offers now (an empty entry when it is closed).
    ACEntry currentCompletion() const;

public slots:
    void undo();
    void redo();
    // Scrolls so that the text cursor is in the middle of the view.
    void centerCursor();
    // Text cursor to the start, view to the top.
    void scrollToTop();
    // Opens (or refreshes) the completion pop-up at the cursor.
    void showCompletion();
    void hideCompletion();

signals:
    void undoAvailable(bool available);
    void redoAvailable(bool available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TextEdit;
    struct Group
    {
        ACClassType type = ACPlain;
        QString name;
        QIcon icon;
    };
    struct Offer
    {
        ACEntry entry;
        ACClassType type;
    };

    bool popupKey(int key);
    void afterKey(const QString &typed, int key);
    void insertCompletion(const Offer &offer);
    void placePopup();
    void moveSelection(int step);
    void popupClicked(QTreeWidgetItem *item, bool link);
    void documentDestroyed(QObject *document);
    void linkAt(const QPoint &position);
    void follow(const ACEntry &entry);
    void textChanged();

    TextEdit *m_edit;
    QTextDocument *m_placeholder;  // shown while no document is set
    QTextDocument *m_document = nullptr;
    QTreeWidget *m_popup;
    QTimer *m_parseTimer;
    QHash<int, Group> m_groups;
    QList<Offer> m_offers;  // of the open pop-up, by item data
    QList<QTextEdit::ExtraSelection> m_extraSelections;
};
