#pragma once
// Editor of a point: two double spin boxes, x and y, side by side.
// valueChanged follows every change of either, from the user or setValue.

#include <QPointF>
#include <QWidget>
#include <kel/kel_export.h>

class QDoubleSpinBox;

class KEL_EXPORT QPointEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QPointF value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)

public:
    explicit QPointEdit(QWidget *parent = nullptr);

    QPointF value() const;
    int decimals() const;
    void setDecimals(int decimals);

    QDoubleSpinBox *spinX() const { return m_x; }
    QDoubleSpinBox *spinY() const { return m_y; }

public slots:
    void setValue(const QPointF &value);

signals:
    void valueChanged(QPointF value);

private:
    void changed();

    QDoubleSpinBox *m_x;
    QDoubleSpinBox *m_y;
    bool m_setting = false;
};
