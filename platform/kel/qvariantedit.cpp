/*
 * Shows one QVariant in a widget chosen by the value's type and keeps m_value in step with it.
 * setValue stores the value, has rebuild make a new editor when the type differs from the one the
 * current editor was built for, then writes the value into the widget. User edits run the other
 * way: the handlers connected in rebuild turn the widget's content back into a variant, store it
 * and call emitChanged. Both directions share m_setting, which is true while setValue fills the
 * widget, so the signals this causes are not reported as edits.
 */
#include "qvariantedit.h"

#include "keltypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <limits>

namespace {

// textOf joins with this and the line edit's handler splits at it, so both have to use the same
// text.
const QString ListSeparator = QStringLiteral(";");

QString textOf(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(ListSeparator);
    return value.toString();
}

}  // namespace

QVariantEdit::QVariantEdit(QWidget *parent)
    : QVariantEdit(QVariant(QString()), parent)
{}

QVariantEdit::QVariantEdit(const QVariant &value, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    // m_editor is still null here, so this builds the first editor whatever the type; m_layout
    // must exist by now because rebuild adds the editor to it.
    setValue(value);
}

QVariant QVariantEdit::value() const
{
    return m_value;
}

void QVariantEdit::setValue(const QVariant &value)
{
    m_value = value;
    // Check boxes, spin boxes and combo boxes signal a change made by code just as one made by the
    // user, so the flag goes up before any of them is touched.
    m_setting = true;
    // The casts below rely on m_editor being the widget rebuild makes for this type, so a type
    // added here needs the same branch there.
    if (value.userType() != m_editorType || !m_editor)
        rebuild();
    const int type = value.userType();
    if (type == QMetaType::Bool) {
        static_cast<QCheckBox *>(m_editor)->setChecked(value.toBool());
    } else if (type == QMetaType::Int) {
        static_cast<QSpinBox *>(m_editor)->setValue(value.toInt());
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        static_cast<QDoubleSpinBox *>(m_editor)->setValue(value.toDouble());
    } else if (type == qMetaTypeId<KEL::Enum>()) {
        auto *combo = static_cast<QComboBox *>(m_editor);
        const KEL::Enum e = value.value<KEL::Enum>();
        combo->clear();
        combo->addItems(e.names());
        // The selection serves as the row number, so the rows must stay in the order of names().
        combo->setCurrentIndex(e.selectedValue());
    } else if (type == qMetaTypeId<KEL::File>()) {
        // The editor is a container here; its path line is the one QLineEdit inside.
        m_editor->findChild<QLineEdit *>()->setText(value.value<KEL::File>().path);
    } else if (type == qMetaTypeId<KEL::Dir>()) {
        m_editor->findChild<QLineEdit *>()->setText(value.value<KEL::Dir>().path);
    } else {
        static_cast<QLineEdit *>(m_editor)->setText(textOf(value));
    }
    m_setting = false;
}

void QVariantEdit::emitChanged()
{
    if (!m_setting)
        emit valueChanged(m_value);
}

void QVariantEdit::rebuild()
{
    // Deleting the old editor also takes it out of the layout and ends its connections; on the
    // first call the pointer is null, which delete accepts.
    delete m_editor;
    m_editorType = m_value.userType();
    const int type = m_editorType;
    if (type == QMetaType::Bool) {
        auto *box = new QCheckBox(this);
        connect(box, &QCheckBox::toggled, this, [this](bool on) {
            m_value = on;
            emitChanged();
        });
        m_editor = box;
    } else if (type == QMetaType::Int) {
        auto *spin = new QSpinBox(this);
        // A spin box starts with the range 0 to 99 and would clamp other values as setValue writes
        // them.
        spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
            m_value = v;
            emitChanged();
        });
        m_editor = spin;
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        auto *spin = new QDoubleSpinBox(this);
        spin->setDecimals(6);
        spin->setRange(-1e15, 1e15);
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, type](double v) {
            m_value = v;
            // Storing v makes the variant a double; a Float value is turned back into a float
            // here.
            m_value.convert(type);
            emitChanged();
        });
        m_editor = spin;
    } else if (type == qMetaTypeId<KEL::Enum>()) {
        auto *combo = new QComboBox(this);
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
            // Refilling the combo passes through other indexes, such as -1 after clear(), which
            // must not overwrite the selection in m_value.
            if (m_setting)
                return;
            KEL::Enum e = m_value.value<KEL::Enum>();
            if (index < 0)
                e.clearSelection();
            else
                e.selectValue(index);
            m_value = QVariant::fromValue(e);
            emitChanged();
        });
        m_editor = combo;
    } else if (type == qMetaTypeId<KEL::File>() || type == qMetaTypeId<KEL::Dir>()) {
        const bool isFile = type == qMetaTypeId<KEL::File>();
        auto *box = new QWidget(this);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto *line = new QLineEdit(box);
        auto *browse = new QToolButton(box);
        browse->setText(QStringLiteral("..."));
        row->addWidget(line);
        row->addWidget(browse);
        // Changes only the path in a copy of the stored value, so a File keeps its filter and save
        // mode.
        auto setPath = [this, isFile](const QString &path) {
            if (isFile) {
                KEL::File f = m_value.value<KEL::File>();
                f.path = path;
                m_value = QVariant::fromValue(f);
            } else {
                KEL::Dir d = m_value.value<KEL::Dir>();
                d.path = path;
                m_value = QVariant::fromValue(d);
            }
            emitChanged();
        };
        // textEdited reports typing but not setText, which is why the browse handler calls setPath
        // itself.
        connect(line, &QLineEdit::textEdited, this, setPath);
        connect(browse, &QToolButton::clicked, this, [this, line, isFile, setPath] {
            QString path;
            if (!isFile) {
                path = QFileDialog::getExistingDirectory(this, QString(), line->text());
            } else {
                const KEL::File f = m_value.value<KEL::File>();
                path = f.save ? QFileDialog::getSaveFileName(this, QString(), f.path, f.filter)
                              : QFileDialog::getOpenFileName(this, QString(), f.path, f.filter);
            }
            // A cancelled dialog returns an empty path, and the value stays as it was.
            if (path.isEmpty())
                return;
            line->setText(path);
            setPath(path);
        });
        m_editor = box;
    } else {
        auto *line = new QLineEdit(this);
        connect(line, &QLineEdit::textEdited, this, [this, type](const QString &text) {
            QVariant v;
            // Splitting an empty text would give one empty entry, so it is made an empty list
            // instead; "a;;b" gives three entries, the middle one empty.
            if (type == QMetaType::QStringList)
                v = text.isEmpty() ? QStringList() : text.split(ListSeparator);
            else
                v = text;
            // A text that is no value of the type (letters for a number)
            // keeps the last good value.
            if (type != QMetaType::UnknownType && type != QMetaType::QString && !v.convert(type))
                return;
            m_value = v;
            emitChanged();
        });
        m_editor = line;
    }
    m_layout->addWidget(m_editor);
    // The previous proxy went with the old editor, so it is set again for each new one.
    setFocusProxy(m_editor);
}
