#pragma once
// Line edit with a button that clears it. A default text (empty unless set)
// is what the button brings back, so a field with a default can be reset
// with one click; the button shows only while the text differs from it.

#include <QLineEdit>
#include <kel/kel_export.h>

class QAction;

class KEL_EXPORT CLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString defaultText READ defaultText WRITE setDefaultText)

public:
    explicit CLineEdit(QWidget *parent = nullptr);

    QString defaultText() const { return m_defaultText; }
    // With apply the field shows the default text at once; without, the
    // text stays and only the clear button's target changes.
    void setDefaultText(const QString &text, bool apply = true);

public slots:
    // Puts the default text back, as the button does (emits textEdited
    // when the text changes, since it stands for the user's click).
    void reset();

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateButton();

    QString m_defaultText;
    QAction *m_clearAction;
};
