/*
 * Shows a read-only log in a plain text edit, with an icon margin and a filter bar placed in the
 * space that the viewport margins leave free. The category of a line is stored as its block's user
 * state, an index into m_categories or -1 for a plain line; painting, filtering and lineCategory
 * read it back from there. A category must therefore be registered before its lines are added, and
 * its index must not change afterwards. Changes of the filter end in applyFilter, which asks
 * passes about the blocks and sets their visibility.
 */
#include "logview.h"

#include "clineedit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>

// Hands its painting to the view, because the block geometry it needs is protected in
// QPlainTextEdit.
class LogView::Margin : public QWidget
{
public:
    explicit Margin(LogView *view)
        : QWidget(view)
        , m_view(view)
    {}

protected:
    void paintEvent(QPaintEvent *) override { m_view->paintMargin(this); }

private:
    LogView *m_view;
};

// The filter bar above the lines: the text, then a switch per category.
class LogView::FilterBar : public QWidget
{
public:
    explicit FilterBar(LogView *view)
        : QWidget(view)
        , m_view(view)
        , m_text(new CLineEdit(this))
        , m_layout(new QHBoxLayout(this))
    {
        setObjectName(QStringLiteral("_q_filter"));
        // A plain child widget has no background of its own, so the view would show through
        // between the controls.
        setAutoFillBackground(true);
        m_layout->setContentsMargins(2, 2, 2, 2);
        m_layout->setSpacing(2);
        m_text->setObjectName(QStringLiteral("_q_filterText"));
        m_text->setPlaceholderText(LogView::tr("Filter"));
        m_layout->addWidget(m_text, 1);
        connect(m_text, &QLineEdit::textChanged, view, &LogView::setFilterText);
        // An explicit hide keeps the bar from appearing together with the view when that is shown.
        hide();
    }

    // LogView::setFilterText calls this and is itself called by textChanged. Leaving equal text
    // alone ends that circle and keeps the cursor in place while the user types.
    void setText(const QString &text)
    {
        if (m_text->text() != text)
            m_text->setText(text);
    }

    // One switch per category, in registration order.
    void rebuild()
    {
        qDeleteAll(m_buttons);
        m_buttons.clear();
        for (int i = 0; i < m_view->m_categories.size(); ++i) {
            const Category &c = m_view->m_categories.at(i);
            auto *button = new QToolButton(this);
            button->setObjectName(QStringLiteral("_q_category_") + c.keyword);
            button->setCheckable(true);
            // The state comes from the view, so a rebuild keeps what was switched off. It is set
            // before the connect below and thus does not call back into the view.
            button->setChecked(!m_view->m_hiddenCategories.value(i));
            button->setAutoRaise(true);
            button->setToolTip(c.label);
            if (c.icon.isNull())
                button->setText(c.label);
            else
                button->setIcon(QIcon(QPixmap::fromImage(c.icon)));
            // Copied for the lambda, since c refers into m_categories, whose elements move when
            // the vector grows.
            const QString keyword = c.keyword;
            connect(button, &QToolButton::toggled, m_view,
                    [this, keyword](bool shown) { m_view->setCategoryShown(keyword, shown); });
            m_layout->addWidget(button);
            m_buttons.append(button);
        }
    }

    // The switches as the view's categories are.
    void sync()
    {
        for (int i = 0; i < m_buttons.size(); ++i) {
            // The view's flags are already right at this point; with signals on, a changed switch
            // would call setCategoryShown again.
            const QSignalBlocker blocker(m_buttons.at(i));
            m_buttons.at(i)->setChecked(!m_view->m_hiddenCategories.value(i));
        }
    }

private:
    LogView *m_view;
    CLineEdit *m_text;
    QHBoxLayout *m_layout;
    QList<QToolButton *> m_buttons;
};

LogView::LogView(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_margin(new Margin(this))
    , m_filterBar(new FilterBar(this))
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(10000);
    updateMargins();
    // The margin lies outside the viewport, so it does not move with the text. A scroll shifts its
    // pixels by dy; other updates repaint the same rows.
    connect(this, &QPlainTextEdit::updateRequest, m_margin, [this](const QRect &rect, int dy) {
        if (dy)
            m_margin->scroll(0, dy);
        else
            m_margin->update(0, rect.y(), m_margin->width(), rect.height());
    });
}

LogView::~LogView() = default;

int LogView::marginWidth() const
{
    // The icon with 2 pixels on either side: a 16 pixel icon gives 20. Code that needs the icon
    // size takes the same 4 off again.
    return style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) + 4;
}

void LogView::registerCategory(const QString &label, const QString &keyword, const QImage &icon,
                               const QBrush &foreground, const QBrush &background, bool bold)
{
    // Drawn at the margin's size on every paint: scaled once here.
    const int extent = marginWidth() - 4;
    const QImage scaled =
        icon.isNull() ? icon : icon.scaled(extent, extent, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Category category{label, keyword, scaled, foreground, background, bold};
    // A known keyword is replaced in its place, so existing lines keep a valid index and the
    // switch keeps its state. Those lines get the new icon and background, but the text colour and
    // weight stay as addText inserted them.
    for (Category &c : m_categories) {
        if (c.keyword == keyword) {
            c = category;
            m_filterBar->rebuild();
            viewport()->update();
            return;
        }
    }
    m_categories.append(category);
    // Must grow in step with m_categories, before rebuild reads both by index.
    m_hiddenCategories.append(false);
    m_filterBar->rebuild();
}

QStringList LogView::categories() const
{
    QStringList keywords;
    for (const Category &c : m_categories)
        keywords << c.keyword;
    return keywords;
}

QString LogView::categoryLabel(const QString &keyword) const
{
    for (const Category &c : m_categories)
        if (c.keyword == keyword)
            return c.label;
    return QString();
}

void LogView::addText(const QString &text, const QString &category, bool follow)
{
    // Stays -1 for an empty or unknown keyword and is then stored as the state of a plain line.
    int index = -1;
    if (!category.isEmpty())
        for (int i = 0; i < m_categories.size() && index < 0; ++i)
            if (m_categories.at(i).keyword == category)
                index = i;

    QScrollBar *bar = verticalScrollBar();
    // Must be read before the insertion, which raises the maximum and would make a view at the
    // bottom look scrolled up.
    const bool atBottom = bar->value() == bar->maximum();
    QTextCharFormat format;
    if (index >= 0) {
        const Category &c = m_categories.at(index);
        if (c.foreground.style() != Qt::NoBrush)
            format.setForeground(c.foreground);
        if (c.bold)
            format.setFontWeight(QFont::Bold);
    }
    // A separate cursor does the writing, as the view's own one carries the reader's selection.
    // Read-only mode stops the user's edits, not those made through the document.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first line takes; a new block here would
    // leave a blank line above it.
    if (!document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    const int first = cursor.blockNumber();
    // Each line of a text with line ends is its own block of the category.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(lines.at(i), format);
        // The text "a\nb" under category 1 makes two blocks, both with state 1, so each gets the
        // icon and is filtered by itself.
        cursor.block().setUserState(index);
    }
    // Lines appended with appendPlainText take the format of the view's
    // own cursor: keep it plain.
    setCurrentCharFormat(QTextCharFormat());
    // New blocks start out visible and a hidden bar lets all lines pass, so there is nothing to do
    // without the bar.
    if (!m_filterBar->isHidden())
        applyFilter(document()->findBlockByNumber(first));
    // The maximum is read again because it has grown. A reader who had scrolled up is left where
    // they were.
    if (follow && atBottom)
        bar->setValue(bar->maximum());
}

bool LogView::isFilterVisible() const
{
    // isVisible would also be false while the view itself is not on screen; isHidden depends on
    // the bar alone.
    return !m_filterBar->isHidden();
}

void LogView::setFilterVisible(bool visible)
{
    // The order matters: updateMargins and passes both look at whether the bar is hidden. Hiding
    // it brings all lines back, while the text and switches are kept for the next time.
    m_filterBar->setVisible(visible);
    updateMargins();
    applyFilter(document()->firstBlock());
}

QString LogView::filterText() const
{
    return m_filterText;
}

void LogView::setFilterText(const QString &text)
{
    m_filterText = text;
    m_filterBar->setText(text);
    applyFilter(document()->firstBlock());
}

bool LogView::isCategoryShown(const QString &keyword) const
{
    for (int i = 0; i < m_categories.size(); ++i)
        if (m_categories.at(i).keyword == keyword)
            return !m_hiddenCategories.at(i);
    // An unknown keyword counts as shown, in line with plain lines, which have no switch.
    return true;
}

void LogView::setCategoryShown(const QString &keyword, bool shown)
{
    for (int i = 0; i < m_categories.size(); ++i) {
        // The two flags have opposite senses, so equal values mean a change: hidden true with
        // shown true becomes hidden false. A call that changes nothing skips the pass over the
        // document.
        if (m_categories.at(i).keyword == keyword && m_hiddenCategories.at(i) == shown) {
            m_hiddenCategories[i] = !shown;
            m_filterBar->sync();
            applyFilter(document()->firstBlock());
            return;
        }
    }
}

bool LogView::isLineShown(int line) const
{
    const QTextBlock block = document()->findBlockByNumber(line);
    return block.isValid() && block.isVisible();
}

bool LogView::passes(const QTextBlock &block) const
{
    if (m_filterBar->isHidden())
        return true;
    // Plain lines have state -1 and go straight on to the text test. A line of a category has to
    // pass both tests.
    const int state = block.userState();
    if (state >= 0 && state < m_hiddenCategories.size() && m_hiddenCategories.at(state))
        return false;
    return m_filterText.isEmpty() || block.text().contains(m_filterText, Qt::CaseInsensitive);
}

// Works from the given block to the end of the document: addText starts at its new lines, a
// changed filter at the first block.
void LogView::applyFilter(QTextBlock from)
{
    if (!from.isValid())
        return;
    const int start = from.position();
    bool changed = false;
    for (QTextBlock block = from; block.isValid(); block = block.next()) {
        const bool shown = passes(block);
        // Blocks that stay as they are do not count, so a filter without effect causes no new
        // layout.
        if (block.isVisible() != shown) {
            block.setVisible(shown);
            changed = true;
        }
    }
    if (changed) {
        // The layout learns of visibility changes only through this.
        document()->markContentsDirty(start, document()->characterCount() - start);
        viewport()->update();
        m_margin->update();
    }
}

// Divides the contents rectangle. With 400 x 300 pixels, a margin of 20 and a bar of 24, the bar
// takes 400 x 24 at the top, the margin 20 x 276 below it, and the viewport starts at (20, 24).
void LogView::updateMargins()
{
    const int top = m_filterBar->isHidden() ? 0 : m_filterBar->sizeHint().height();
    setViewportMargins(marginWidth(), top, 0, 0);
    const QRect r = contentsRect();
    m_filterBar->setGeometry(r.left(), r.top(), r.width(), top);
    m_margin->setGeometry(r.left(), r.top() + top, marginWidth(), r.height() - top);
}

QString LogView::lineCategory(int line) const
{
    // A line number outside the document gives an invalid block, whose state is -1, and so an
    // empty keyword.
    const int state = document()->findBlockByNumber(line).userState();
    return state >= 0 && state < m_categories.size() ? m_categories.at(state).keyword : QString();
}

void LogView::paintEvent(QPaintEvent *event)
{
    {
        // Backgrounds are painted first so that the text lands on top. The inner scope ends this
        // painter before the base class opens its own on the same viewport.
        QPainter painter(viewport());
        const int width = viewport()->width();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            if (!block.isVisible())
                continue;
            // The offset turns document coordinates into viewport ones. Blocks run downwards, so
            // the loop can stop at the first one below the area to paint.
            const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
            if (box.top() > event->rect().bottom())
                break;
            const int state = block.userState();
            if (state >= 0 && state < m_categories.size()
                && m_categories.at(state).background.style() != Qt::NoBrush)
                painter.fillRect(QRectF(0, box.top(), width, box.height()),
                                 m_categories.at(state).background);
        }
    }
    QPlainTextEdit::paintEvent(event);
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // The bar and the margin are in no layout and have to be placed by hand after a resize.
    updateMargins();
}

void LogView::paintMargin(QWidget *margin)
{
    QPainter painter(margin);
    painter.fillRect(margin->rect(), palette().color(QPalette::Base));
    const int extent = marginWidth() - 4;
    // Block positions are relative to the viewport; this shifts them to the margin's own
    // coordinates. It is 0 when both start at the same height.
    const int viewportTop = viewport()->geometry().top() - margin->geometry().top();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > margin->height())
            break;
        const int state = block.userState();
        if (state < 0 || state >= m_categories.size())
            continue;
        const Category &c = m_categories.at(state);
        const int top = viewportTop + int(box.top());
        if (c.background.style() != Qt::NoBrush)
            painter.fillRect(QRect(0, top, margin->width(), int(box.height())), c.background);
        if (!c.icon.isNull()) {
            // The icon shrinks to fit a low line and is centred in a high one: with extent 16, a
            // line of 14 gives side 14 and no offset, a line of 20 gives side 16 and an offset of
            // 2.
            const int side = qMin(extent, int(box.height()));
            const QRect target(2, top + (int(box.height()) - side) / 2, side, side);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, c.icon);
        }
    }
}
