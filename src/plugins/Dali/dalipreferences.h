#pragma once
// The DALI designer's preferences dialog: the entries of the preferences
// file ("dali_designer", keys in dalidesigner.h) in a configuration
// editor, values editable, names, types and comments not.

#include "ui_dalipreferences.h"

#include <QDialog>

class DALIDesignerPreferences : public QDialog, public Ui::DALIDesignerPreferences
{
    Q_OBJECT

public:
    explicit DALIDesignerPreferences(QWidget *parent = nullptr);
};
