#pragma once
// Line edit with a button that clears it.

#include <QLineEdit>

class CLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CLineEdit(QWidget *parent = nullptr);
};
