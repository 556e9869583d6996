#pragma once
// Shows one image. Fitted, it is scaled down to the view (never up) keeping
// its shape; otherwise it is drawn at its own size, centred and clipped.
// The view keeps the image as given, so what is read back is what was set,
// whatever size the view has.

#include <QFrame>
#include <QImage>
#include <kel/kel_export.h>

class KEL_EXPORT ImageView : public QFrame
{
    Q_OBJECT

public:
    explicit ImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    bool isFitted() const { return m_fit; }
    void setImage(const QImage &image, bool fit = true);

    QSize sizeHint() const override;

public slots:
    // Shows nothing; image() is then null.
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    bool m_fit = true;
};
