/*
 * Drops values outside the bar's range, keeping the current one.
 */
#include "touchbar.h"

touch_bar::touch_bar(QWidget *parent)
    : QProgressBar(parent)
{}

void touch_bar::setValue(int value)
{
    if (value < minimum() || value > maximum())
        return;
    QProgressBar::setValue(value);
}
