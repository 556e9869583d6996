/*
 * Converts between the codes DALI uses and what a user reads. The level slider holds a percentage
 * and translates at its edge: reading, setting and signalling go through levelOf or percentOf. The
 * fade combos use the item index as the code, so the order in which items are added is the
 * mapping. The check box derives its label from an enumerator's name, and the plan view turns a
 * paste into a signal.
 */
#include "daliwidgets.h"

#include <QDoubleSpinBox>
#include <QMetaEnum>

#include <cmath>

// ---- DALILevel --------------------------------------------------------------------

DALILevel::DALILevel(QWidget *parent)
    : SpinSlider(parent)
{
    setMinimum(0);
    setMaximum(100);
    setDecimals(1);
    setPageStep(10);
    setSingleStep(1);
    setSuffix(QStringLiteral(" %"));
    // The signature picks the base's double signal; the int overload declared here hides it by
    // name.
    connect(this, SIGNAL(valueChanged(double)), this, SLOT(__valueChanged(double)));
}

int DALILevel::levelOf(double percent)
{
    // One decimal is fine enough to keep levels apart, as 0.1 % is 0.254 of a level: level 1 shows
    // as 0.4 %, which gives 1.016 and so 1 again.
    return int(std::floor(percent / 100 * 254 + 0.5));
}

double DALILevel::percentOf(int level)
{
    return level / 254.0 * 100;
}

int DALILevel::value() const
{
    return levelOf(SpinSlider::value());
}

void DALILevel::setValue(int level)
{
    SpinSlider::setValue(percentOf(level));
}

// Neighbouring percentages can report the same level twice: 50.0 and 50.1 both give 127.
void DALILevel::__valueChanged(double percent)
{
    emit valueChanged(levelOf(percent));
}

// ---- Fade combos ----------------------------------------------------------------------

DALIFadeTimeCombo::DALIFadeTimeCombo(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    for (int x = 0; x < 16; ++x) {
        // Code 0 needs its own case, since the formula would give 0.5 s; code 4 gives 0.5 × √16 =
        // 2.0 s.
        const double seconds = x == 0 ? 0.0 : 0.5 * std::sqrt(std::pow(2.0, x));
        addItem(QString::number(seconds, 'f', 1) + QStringLiteral(" s"));
    }
    setCurrentIndex(0);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DALIFadeTimeCombo::valueChanged);
}

void DALIFadeTimeCombo::setValue(int code)
{
    setCurrentIndex(code);
}

DALIFadeRateCombo::DALIFadeRateCombo(QWidget *parent)
    : QComboBox(parent)
{
    // Steps per 200 ms of each rate code, as parts of the 254 levels.
    static const int steps[16] = {66, 66, 50, 33, 25, 18, 12, 9, 6, 4, 3, 2, 1, 0, 0, 0};
    setEditable(false);
    // Texts repeat (codes 0 and 1 both read 26.0 %), so a code cannot be found from its text.
    for (int step : steps)
        addItem(QString::number(step / 254.0 * 100, 'f', 1) + QStringLiteral(" %"));
    setCurrentIndex(0);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DALIFadeRateCombo::valueChanged);
}

void DALIFadeRateCombo::setValue(int code)
{
    setCurrentIndex(code);
}

// ---- DALIParameterCheck ------------------------------------------------------------------

DALIParameterCheck::DALIParameterCheck(QWidget *parent)
    : QCheckBox(parent)
{
    setParameter(BallastItem::Invalid);
}

QString DALIParameterCheck::textOf(int parameter)
{
    const QMetaEnum names = QMetaEnum::fromType<BallastItem::BallastParameter>();
    const char *key = nullptr;
    for (int i = 0; i < names.keyCount(); ++i)
        if (names.value(i) == parameter)
            key = names.key(i);
    if (!key)
        return QStringLiteral("Invalid");
    const QString name = QString::fromLatin1(key);
    QString text = name.left(1);
    for (int i = 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A capital after a capital starts no new word: "RealAddress" becomes "Real address", but
        // "ID" stays whole.
        if (c.isUpper() && !name.at(i - 1).isUpper()) {
            text += QLatin1Char(' ');
            text += c.toLower();
        } else {
            text += c;
        }
    }
    return text;
}

void DALIParameterCheck::setParameter(BallastItem::BallastParameter parameter)
{
    m_parameter = parameter;
    setText(textOf(parameter));
}

// ---- DALIDesignerView ------------------------------------------------------------------

DALIDesignerView::DALIDesignerView(QWidget *parent)
    : BlockView(parent)
{}

void DALIDesignerView::copyBlocks(QList<BlockItem *> items, QPointF offset)
{
    // The window makes ballasts of the copies, also while the view's own
    // signals are blocked.
    const bool blocked = signalsBlocked();
    blockSignals(false);
    emit copyBlocksRequest(items, offset);
    // The former state returns, so a caller that blocked the signals still finds them blocked.
    blockSignals(blocked);
}
