#pragma once
// A combo box that finds its entries by what is typed: the field takes any
// part of an entry's text, letter case not significant, and offers the
// entries that contain it. Typing never adds an entry: when the typing is
// done (Return, focus out) the field names the entry that was chosen, the
// entry whose text it matches, or else the current entry again, so the
// box's text always belongs to one of its entries (or is empty without
// one).

#include <QComboBox>
#include <kel/kel_export.h>

class KEL_EXPORT EComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit EComboBox(QWidget *parent = nullptr);

private:
    void typingDone();
};
