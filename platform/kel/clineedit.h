#pragma once
// Line edit with a button that clears it.

#include <QLineEdit>
#include <kel/kel_export.h>

class KEL_EXPORT CLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CLineEdit(QWidget *parent = nullptr);
};
