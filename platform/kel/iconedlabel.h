#pragma once
// Label that shows an icon before its text. The icon is drawn in the
// label's left margin, so the text keeps QLabel's own property and layout.

#include <QIcon>
#include <QLabel>
#include <kel/kel_export.h>

class KEL_EXPORT IconedLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon)

public:
    explicit IconedLabel(QWidget *parent = nullptr);

    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int iconExtent() const;

    QIcon m_icon;
};
