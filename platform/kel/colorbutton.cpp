/*
 * Holds one colour, paints it over the tool button and changes it through setColor(), where the
 * dialog's choice ends up too. The tooltip and the repaint follow from there.
 */
#include "colorbutton.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyle>

ColorButton::ColorButton(QWidget *parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, &ColorButton::pickColor);
    setToolTip(m_color.name(QColor::HexArgb));
}

QPixmap ColorButton::swatch(const QColor &color, const QSize &size)
{
    // At least one pixel each way, since a painter cannot open on an empty pixmap.
    QPixmap pixmap(size.expandedTo(QSize(1, 1)));
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    const int cell = qMax(2, size.height() / 4);
    for (int y = 0; y < pixmap.height(); y += cell)
        for (int x = (y / cell % 2) * cell; x < pixmap.width(); x += 2 * cell)
            painter.fillRect(x, y, cell, cell, Qt::lightGray);
    painter.fillRect(pixmap.rect(), color);
    painter.setPen(Qt::darkGray);
    // A one-pixel outline reaches one past the rectangle's size, hence the -1.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

void ColorButton::setColor(const QColor &color)
{
    // Stops a repeated colour from emitting colorChanged again.
    if (color == m_color)
        return;
    m_color = color;
    setToolTip(color.isValid() ? color.name(QColor::HexArgb) : QString());
    update();
    emit colorChanged(color);
}

void ColorButton::pickColor()
{
    QColorDialog::ColorDialogOptions options;
    if (m_useAlphaChannel)
        options |= QColorDialog::ShowAlphaChannel;
    if (!m_useNativeDialog)
        options |= QColorDialog::DontUseNativeDialog;
    const QColor picked = QColorDialog::getColor(m_color, this, QString(), options);
    // A cancelled dialog returns an invalid colour, which leaves the current one.
    if (picked.isValid())
        setColor(picked);
}

QSize ColorButton::sizeHint() const
{
    // Wider than high, so the colour reads as a swatch.
    const QSize hint = QToolButton::sizeHint();
    return QSize(qMax(hint.width(), 2 * hint.height()), hint.height());
}

void ColorButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) / 2 + 3;
    const QRect target = rect().adjusted(margin, margin, -margin, -margin);
    if (target.isEmpty())
        return;
    QPainter painter(this);
    // A disabled button or an invalid colour shows the bare checker pattern.
    painter.drawPixmap(
        target.topLeft(),
        swatch(m_color.isValid() && isEnabled() ? m_color : QColor(Qt::transparent), target.size()));
}
