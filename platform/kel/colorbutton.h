#pragma once
// A button that shows a colour and lets the user pick another with the
// colour dialog. colorChanged follows every change of the colour, from the
// dialog or from setColor. Colours with alpha show over a checker pattern.

#include <QColor>
#include <QToolButton>
#include <kel/kel_export.h>

class KEL_EXPORT ColorButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged USER true)
    Q_PROPERTY(bool useAlphaChannel READ useAlphaChannel WRITE setUseAlphaChannel)
    Q_PROPERTY(bool useNativeDialog READ useNativeDialog WRITE setUseNativeDialog)

public:
    explicit ColorButton(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Whether the dialog offers the alpha value (off by default: a picked
    // colour is then opaque).
    bool useAlphaChannel() const { return m_useAlphaChannel; }
    void setUseAlphaChannel(bool use) { m_useAlphaChannel = use; }
    // Whether the platform's own colour dialog is used, where it has one
    // (off by default: Qt's dialog).
    bool useNativeDialog() const { return m_useNativeDialog; }
    void setUseNativeDialog(bool use) { m_useNativeDialog = use; }

    // The swatch drawn into the button: the colour over a checker pattern.
    static QPixmap swatch(const QColor &color, const QSize &size);

    QSize sizeHint() const override;

public slots:
    void setColor(const QColor &color);
    // Opens the colour dialog; a picked colour becomes the button's.
    void pickColor();

signals:
    void colorChanged(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

    QColor m_color = Qt::black;
    bool m_useAlphaChannel = false;
    bool m_useNativeDialog = false;
};
