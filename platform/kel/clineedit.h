#pragma once
// Line edit with a button that clears it.

#include <kel/kel_export.h>
#include <QLineEdit>

class KEL_EXPORT CLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CLineEdit(QWidget *parent = nullptr);
};
