#pragma once
// Editor of a list of texts: one editable row per text, with buttons to add
// a row, remove the current one and move it up or down. Empty rows are
// kept: an empty text is a value like any other.

#include <QStringList>
#include <QWidget>
#include <kel/kel_export.h>

class QListWidget;
class QToolButton;

class KEL_EXPORT StringListEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QStringList value READ value WRITE setValue USER true)

public:
    explicit StringListEdit(QWidget *parent = nullptr);

    QStringList value() const;
    void setValue(const QStringList &value);

    QListWidget *list() const { return m_list; }

private:
    void addRow();
    void removeRow();
    void moveRow(int step);
    void updateButtons();

    QListWidget *m_list;
    QToolButton *m_add;
    QToolButton *m_remove;
    QToolButton *m_up;
    QToolButton *m_down;
};
