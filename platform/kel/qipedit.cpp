#include "qipedit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

QIPEdit::QIPEdit(QWidget *parent, const QString &text)
    : QLineEdit(text, parent)
{
    // The validator calls a beginning of a match intermediate, so the
    // address can be typed part by part.
    static const QString part = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    const QRegularExpression address(QStringLiteral("(%1\\.){3}%1").arg(part));
    setValidator(new QRegularExpressionValidator(address, this));
}
