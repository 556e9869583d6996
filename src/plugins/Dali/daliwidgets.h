#pragma once
// Value widgets of the DALI designer and its dialogs:
// - DALILevel edits a DALI arc power level (0..254) and shows it as a
//   percentage (level / 254 × 100, one decimal); its value and signal are
//   the level, the percentage rounded back to the nearest level.
// - DALIFadeTimeCombo and DALIFadeRateCombo pick the 4-bit fade time and
//   fade rate codes of IEC 62386-102, shown as seconds and as the step in
//   percent of the full range; their value is the code.
// - DALIParameterCheck is a check box that stands for one ballast
//   parameter, its text the parameter's name split at its capitals.
// - DALIDesignerView is the room plan: a block view that hands the copies
//   of a paste to the designer window instead of making them itself.

#include "ballast_item.h"

#include <kel/blockview.h>
#include <kel/spinslider.h>

#include <QCheckBox>
#include <QComboBox>
#include <QList>
#include <QPointF>

class DALILevel : public SpinSlider
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit DALILevel(QWidget *parent = nullptr);

    int value() const;
    static int levelOf(double percent);
    static double percentOf(int level);

public slots:
    void setValue(int level);

signals:
    void valueChanged(int level);

private slots:
    void __valueChanged(double percent);
};

class DALIFadeTimeCombo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit DALIFadeTimeCombo(QWidget *parent = nullptr);
    int value() const { return currentIndex(); }

public slots:
    void setValue(int code);

signals:
    void valueChanged(int code);
};

class DALIFadeRateCombo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit DALIFadeRateCombo(QWidget *parent = nullptr);
    int value() const { return currentIndex(); }

public slots:
    void setValue(int code);

signals:
    void valueChanged(int code);
};

class DALIParameterCheck : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(BallastItem::BallastParameter parameter READ parameter WRITE setParameter)

public:
    explicit DALIParameterCheck(QWidget *parent = nullptr);
    BallastItem::BallastParameter parameter() const { return m_parameter; }
    // The enumerator's name split at its capitals ("PowerOnLevel" reads
    // "Power on level"); "Invalid" for a value without a name of its own.
    static QString textOf(int parameter);

public slots:
    void setParameter(BallastItem::BallastParameter parameter);

private:
    BallastItem::BallastParameter m_parameter = BallastItem::Invalid;
};

class DALIDesignerView : public BlockView
{
    Q_OBJECT

public:
    explicit DALIDesignerView(QWidget *parent = nullptr);

    void copyBlocks(QList<BlockItem *> items, QPointF offset) override;

signals:
    void copyBlocksRequest(QList<BlockItem *> items, QPointF offset);
};
