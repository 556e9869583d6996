#pragma once
// A column of check boxes editing a word of flag bits, one box per key of a
// flags enumeration ("Gateway (0x4)"). A key of several bits (such as All)
// is shown partly checked while only some of its bits are set.
//
// The editor keeps the word it was given: bits that no box covers fully
// stay as they were until a click changes them, so showing and reading
// back a stored word never alters it. GUI thread only.

#include <QList>
#include <QMetaEnum>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

class FlagsEdit : public QWidget
{
    Q_OBJECT

public:
    explicit FlagsEdit(QWidget *parent = nullptr);
    ~FlagsEdit() override;

    // One box per key, in declaration order; the value stays.
    void setEnum(const QMetaEnum &enumeration);
    void setFlags(int flags);
    // The word as shown and edited.
    int flags() const { return m_value; }
    // The tooltip of the boxes of that key value.
    void setToolTip(int value, const QString &text);
    using QWidget::setToolTip;

    QList<QCheckBox *> boxes() const { return m_boxes; }

public slots:
    // A click on a box changes the word; then every box shows it.
    void setChecks();

private:
    void _delete();

    QVBoxLayout *m_layout;
    QList<QCheckBox *> m_boxes;
    int m_value = 0;
};
