#pragma once
// A spinner for panel forms: a picture inside a ring segment whose ends
// chase each other round while something is under way. GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QIcon>
#include <QImage>
#include <QWidget>

class TQL_WIDGETS_EXPORT BusyIcon : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
    Q_PROPERTY(double iconSize READ iconSize WRITE setIconSize)

public:
    explicit BusyIcon(QWidget *parent = nullptr);

    QIcon icon() const { return m_icon; }
    // Renders the icon once, at 512 x 512, for the painting.
    void setIcon(const QIcon &icon);
    double iconSize() const { return m_iconSize; }
    void setIconSize(double size);

    bool isRunning() const { return m_timerId != 0; }
    int step() const { return m_step; }

    QSize sizeHint() const override;

public slots:
    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QIcon m_icon;
    QImage m_picture;
    double m_iconSize = 5.0;
    int m_timerId = 0;
    int m_step = 0;
};
