#pragma once
// Label that shows an icon beside or above its text. The icon is drawn in
// the label's margin on that side, so the text keeps QLabel's own property
// and layout. Without text the icon fills the label, centred.

#include <QIcon>
#include <QLabel>
#include <QSize>
#include <kel/kel_export.h>

class KEL_EXPORT IconedLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
    Q_PROPERTY(Direction direction READ direction WRITE setDirection)

public:
    enum Direction {
        LeftToRight = 0,  // icon left of the text
        TopToBottom = 1,  // icon above the text
    };
    Q_ENUM(Direction)

    explicit IconedLabel(QWidget *parent = nullptr);

    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon);
    // The room the icon takes; an invalid size (the default) is the style's
    // small icon size. The icon is scaled down to it, keeping its shape.
    QSize iconSize() const { return m_iconSize; }
    void setIconSize(const QSize &size);
    Direction direction() const { return m_direction; }
    void setDirection(Direction direction);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize iconExtent() const;
    void updateMargins();

    QIcon m_icon;
    QSize m_iconSize;
    Direction m_direction = LeftToRight;
};
