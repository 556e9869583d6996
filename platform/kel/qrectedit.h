#pragma once
// Editor of a rectangle: four double spin boxes, x, y, width and height.
// valueChanged follows every change of any of them, from the user or
// setValue. Width and height are not negative.

#include <QRectF>
#include <QWidget>
#include <kel/kel_export.h>

class QDoubleSpinBox;

class KEL_EXPORT QRectEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QRectF value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)

public:
    explicit QRectEdit(QWidget *parent = nullptr);

    QRectF value() const;
    int decimals() const;
    void setDecimals(int decimals);

    QDoubleSpinBox *spinX() const { return m_spins[0]; }
    QDoubleSpinBox *spinY() const { return m_spins[1]; }
    QDoubleSpinBox *spinWidth() const { return m_spins[2]; }
    QDoubleSpinBox *spinHeight() const { return m_spins[3]; }

public slots:
    void setValue(const QRectF &value);

signals:
    void valueChanged(QRectF value);

private:
    void changed();

    QDoubleSpinBox *m_spins[4];
    bool m_setting = false;
};
