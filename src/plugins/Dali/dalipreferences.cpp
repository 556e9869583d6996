/*
 * Builds the dialog from its form and narrows column 1 below the 250-pixel default.
 */
#include "dalipreferences.h"

#include <QHeaderView>

DALIDesignerPreferences::DALIDesignerPreferences(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    nbConfigWidget->header()->setDefaultSectionSize(250);
    nbConfigWidget->setColumnWidth(1, 100);
}
