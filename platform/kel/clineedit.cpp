#include "clineedit.h"

CLineEdit::CLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setClearButtonEnabled(true);
}
