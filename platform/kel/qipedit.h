#pragma once
// Line edit for an IPv4 address in dotted form ("192.168.1.20"). Keys that
// cannot lead to an address are refused: more than four parts, a part above
// 255 or with a leading zero, any other character. hasAcceptableInput() is
// true for a whole address. A text set from code is shown as given.

#include <QLineEdit>
#include <kel/kel_export.h>

class KEL_EXPORT QIPEdit : public QLineEdit
{
    Q_OBJECT

public:
    QIPEdit(QWidget *parent, const QString &text);
};
