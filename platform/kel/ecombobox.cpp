/*
 * Replaces the editable combo's default completion with a popup that searches anywhere in an
 * entry, then settles leftover text on an entry.
 */
#include "ecombobox.h"

#include <QCompleter>
#include <QLineEdit>

EComboBox::EComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // Must come first: completer() and lineEdit() return null on a non-editable combo.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    QCompleter *finder = completer();
    finder->setCompletionMode(QCompleter::PopupCompletion);
    finder->setFilterMode(Qt::MatchContains);
    finder->setCaseSensitivity(Qt::CaseInsensitive);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &EComboBox::typingDone);
}

void EComboBox::typingDone()
{
    const int typed = findText(currentText(), Qt::MatchFixedString);
    if (typed >= 0)
        setCurrentIndex(typed);
    // Without a match the index is unchanged, so its text returns.
    const int index = currentIndex();
    setEditText(index >= 0 ? itemText(index) : QString());
}
