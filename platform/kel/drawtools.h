#pragma once
// Drawing tools of a block view: texts, rectangles, ellipses, lines and
// pictures drawn with the mouse, an item editor for the selected
// decoration, four Z-order actions and resize handles.
//
// Threads and ownership: GUI thread only. The tools are a child of their
// view and go with it. They own their actions; their editor widget is
// theirs until a caller puts it into a layout of its own. A new item is
// announced by itemCreated while the mouse is still down: whoever
// receives it adds it (to the view, or to a block as a decoration); an
// item nobody took joins the view's scheme. itemAddConfirm follows when
// the item is finished. The resize frame is an item of the view's scene;
// it forgets its item whenever the selection changes.
//
// What the tools edit: the scheme's own decorations (top-level items
// marked DataDecor) and decorations marked DataDecorEditable, of the kinds
// the decoration form knows (decorstream.h). Text decorations they create
// or edit keep the typed text in DataDecorTemplate.

#include <kel/kel_export.h>

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>

class BlockView;
class QAction;
class QActionGroup;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsItem;
class QSpinBox;
class QWidget;
class DrawToolsFrame;

class KEL_EXPORT DrawTools : public QObject
{
    Q_OBJECT

public:
    enum Tool { Select, Text, Rectangle, Ellipse, Line, Picture };
    Q_ENUM(Tool)

    explicit DrawTools(BlockView *view);
    ~DrawTools() override;

    // The tool actions, in the order of Tool (one of them checked).
    QList<QAction *> actions() const;
    // The Z-order actions: to front, forward, backward, to back.
    QList<QAction *> zActions() const;
    QAction *actionToFront() const { return m_toFront; }
    QAction *actionForward() const { return m_forward; }
    QAction *actionBackward() const { return m_backward; }
    QAction *actionToBack() const { return m_toBack; }
    // The item editor.
    QWidget *widget() const { return m_editor; }
    // The editable text of text decorations; callers may append entries
    // (for example placeholders of properties).
    QComboBox *textEditCombo() const { return m_textCombo; }

    // Compact: the text alignment is a list to choose from instead of
    // nine buttons.
    void setAlignCompact(bool compact);
    bool alignCompact() const { return m_alignCompact; }
    void setResizeHandlesEnabled(bool enabled);
    bool resizeHandlesEnabled() const { return m_resizeHandles; }
    // The resize frame lets go of its item and hides.
    void detachResizeFrame();

    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    // The picture the picture tool places (the editor's "Picture..."
    // button chooses one from a file).
    void setPicture(const QImage &picture);
    QImage picture() const { return m_picture; }
    // The decoration the editor shows, or null.
    QGraphicsItem *currentItem() const { return m_current; }

signals:
    void itemCreated(QGraphicsItem *item);
    void itemAddConfirm(QGraphicsItem *item);
    void itemEdited(QGraphicsItem *item);
    void itemZChanged(QGraphicsItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class DrawToolsFrame;
    void buildEditor();
    void selectionChanged();
    void showItem(QGraphicsItem *item);
    void applyEditor();
    void choosePicture();
    void moveZ(int how);
    bool isEditable(const QGraphicsItem *item) const;
    QList<QGraphicsItem *> editableSelection() const;
    QGraphicsItem *makeItem(const QPointF &scenePos);
    void finishItem(QGraphicsItem *item);
    void frameResized(QGraphicsItem *item);
    int alignmentValue() const;
    void setAlignmentValue(int alignment);

    QPointer<BlockView> m_view;
    Tool m_tool = Select;
    QActionGroup *m_toolGroup;
    QList<QAction *> m_toolActions;
    QAction *m_toFront;
    QAction *m_forward;
    QAction *m_backward;
    QAction *m_toBack;
    QPointer<QWidget> m_editor;
    QComboBox *m_textCombo = nullptr;
    QSpinBox *m_textSize = nullptr;
    QComboBox *m_alignCombo = nullptr;
    QWidget *m_alignButtons = nullptr;
    QButtonGroup *m_alignGroup = nullptr;
    QComboBox *m_lineColor = nullptr;
    QComboBox *m_fillColor = nullptr;
    QDoubleSpinBox *m_lineWidth = nullptr;
    bool m_alignCompact = false;
    bool m_resizeHandles = true;
    QImage m_picture;
    // Plain graphics items cannot be watched: both are dropped on every
    // selection change, which also comes when a selected item is deleted.
    QGraphicsItem *m_current = nullptr;
    QGraphicsItem *m_drawing = nullptr;
    QPointF m_drawStart;
    QPointer<DrawToolsFrame> m_frame;
};
