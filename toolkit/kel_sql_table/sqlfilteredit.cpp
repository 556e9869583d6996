/*
 * Pairs an operator box with a value editor and turns their state into a single SQL condition. A
 * change in either one emits filterChanged, and filter() then reads both widgets afresh, so no
 * condition is stored. The column name goes into the text escaped, the value only as a bound
 * parameter.
 */
#include "sqlfilteredit.h"

#include "sqluniedit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSqlDatabase>
#include <QSqlDriver>

SQLFilterEdit::SQLFilterEdit(const ColumnProperties &prop, const QString &conn_name, QWidget *parent)
    : QWidget(parent)
    , edit(new SQLUniEdit(prop, conn_name, this))
    , operatorBox(new QComboBox(this))
    , prop(prop)
    , m_connectionName(conn_name)
{
    edit->setSizePolicy(QSizePolicy::Expanding, edit->sizePolicy().verticalPolicy());
    operatorBox->setSizePolicy(QSizePolicy::Fixed, operatorBox->sizePolicy().verticalPolicy());
    // The items must stay in the order of the Operator enum, since filter() compares the box's
    // index with it.
    operatorBox->addItems({QStringLiteral(" "), QStringLiteral("="), QString::fromUtf8("\u2248"),
                           QString::fromUtf8("\u2260"), QStringLiteral(">"), QString::fromUtf8("\u2265"),
                           QStringLiteral("<"), QString::fromUtf8("\u2264")});
    operatorBox->setCurrentIndex(None);
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addWidget(operatorBox);
    box->addWidget(edit);
    // Slots run in the order connected: a value typed under the blank operator emits filterChanged
    // first with no condition, then again once value_changed has set the operator.
    connect(edit, &SQLUniEdit::valueChanged, this, &SQLFilterEdit::filterChanged);
    connect(edit, &SQLUniEdit::valueChanged, this, &SQLFilterEdit::value_changed);
    connect(operatorBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SQLFilterEdit::filterChanged);
}

SQLFilterEdit::Condition SQLFilterEdit::filter() const
{
    const int op = operatorBox->currentIndex();
    // Also covers index -1, a box with no selection.
    if (op <= None)
        return {};
    // The false keeps this lookup from opening a closed connection.
    const QSqlDriver *driver = QSqlDatabase::database(m_connectionName, false).driver();
    const QString name = prop.escapedFullName(driver);
    const QVariant value = edit->boundValue(false);
    switch (op) {
    case Like:
        if (prop.isText) {
            // MySQL takes a backslash in a pattern as an escape: a typed one
            // stands for itself, as it does everywhere else.
            QString text = edit->value(false);
            if (driver && driver->dbmsType() == QSqlDriver::MySqlServer)
                text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            return {name + QStringLiteral(" LIKE ?"), QString(QLatin1Char('%') + text + QLatin1Char('%'))};
        }
        // Columns that are not text have no pattern match, so Like compares for equality.
        return {name + QStringLiteral("=?"), value};
    case NotEqual:
        return {name + QStringLiteral("!=?"), value};
    case Greater:
        return {name + QStringLiteral(">?"), value};
    case GreaterEqual:
        return {name + QStringLiteral(">=?"), value};
    case Less:
        return {name + QStringLiteral("<?"), value};
    case LessEqual:
        return {name + QStringLiteral("<=?"), value};
    default:
        return {name + QStringLiteral("=?"), value};
    }
}

void SQLFilterEdit::clear()
{
    // The value goes first: should setting it emit valueChanged, value_changed may pick an
    // operator, which the next line then blanks again.
    edit->setValue(QVariant());
    operatorBox->setCurrentIndex(None);
}

void SQLFilterEdit::value_changed()
{
    if (operatorBox->currentIndex() == None)
        operatorBox->setCurrentIndex(prop.isText ? Like : Equal);
}
