#include "logview.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>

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

LogView::LogView(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_margin(new Margin(this))
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(10000);
    setViewportMargins(marginWidth(), 0, 0, 0);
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
    for (Category &c : m_categories) {
        if (c.keyword == keyword) {
            c = category;
            viewport()->update();
            return;
        }
    }
    m_categories.append(category);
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

void LogView::addText(const QString &text, const QString &category)
{
    int index = -1;
    if (!category.isEmpty())
        for (int i = 0; i < m_categories.size() && index < 0; ++i)
            if (m_categories.at(i).keyword == category)
                index = i;

    QScrollBar *bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    QTextCharFormat format;
    if (index >= 0) {
        const Category &c = m_categories.at(index);
        if (c.foreground.style() != Qt::NoBrush)
            format.setForeground(c.foreground);
        if (c.bold)
            format.setFontWeight(QFont::Bold);
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // Each line of a text with line ends is its own block of the category.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(lines.at(i), format);
        cursor.block().setUserState(index);
    }
    // Lines appended with appendPlainText take the format of the view's
    // own cursor: keep it plain.
    setCurrentCharFormat(QTextCharFormat());
    if (atBottom)
        bar->setValue(bar->maximum());
}

QString LogView::lineCategory(int line) const
{
    const int state = document()->findBlockByNumber(line).userState();
    return state >= 0 && state < m_categories.size() ? m_categories.at(state).keyword : QString();
}

void LogView::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        const int width = viewport()->width();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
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
    const QRect r = contentsRect();
    m_margin->setGeometry(r.left(), r.top(), marginWidth(), r.height());
}

void LogView::paintMargin(QWidget *margin)
{
    QPainter painter(margin);
    painter.fillRect(margin->rect(), palette().color(QPalette::Base));
    const int extent = marginWidth() - 4;
    const int viewportTop = viewport()->geometry().top() - contentsRect().top();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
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
            const int side = qMin(extent, int(box.height()));
            const QRect target(2, top + (int(box.height()) - side) / 2, side, side);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, c.icon);
        }
    }
}
