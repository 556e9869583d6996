#pragma once
// Edits one keep time of a project variable: infinite, or a count and a
// unit, as the keep text "inf" or "<count> <letter>".

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

class VariableDurationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VariableDurationDialog(QWidget *parent = nullptr);

    void set(const QString &text);
    QString get() const;

    QRadioButton *radioInfinity;
    QRadioButton *radioFinity;
    QWidget *widgetValue;
    QDoubleSpinBox *spinValue;
    QComboBox *comboSuffix;
};
