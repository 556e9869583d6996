/*
 * Shows the properties of a storage as rows of a grid and copies the edited values back on
 * request. setStorage() builds the rows and notes each property's position in the row's editor;
 * applyProperties() later writes through that position after checking the name. A reset button
 * asks the owner for defaults by signal and changes the editor alone. The row widgets are
 * collected in m_rowWidgets, which clear() deletes.
 */
#include "propertiesusereditor.h"

#include "tqlflags.h"
#include <kel/propertystorage.h>
#include <kel/qvariantedit.h>

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

PropertiesUserEditor::PropertiesUserEditor(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

PropertiesUserEditor::~PropertiesUserEditor()
{
    clear();
}

void PropertiesUserEditor::setResetButtonsVisible(bool visible)
{
    m_resetButtons = visible;
}

bool PropertiesUserEditor::isEmpty() const
{
    return m_layout->isEmpty();
}

// Deleting a widget also removes its item from the layout, so the grid needs no clearing of its
// own.
void PropertiesUserEditor::clear()
{
    qDeleteAll(m_rowWidgets);
    m_rowWidgets.clear();
}

void PropertiesUserEditor::setStorage(PropertyStorage *storage)
{
    clear();
    m_storage = storage;
    if (!storage)
        return;
    const QList<PropertyStorage::Property> properties = storage->toList();
    int row = 0;
    // `index` counts all properties, `row` only those shown: with a hidden property first, the
    // second one gets index 1 in row 0.
    for (int index = 0; index < properties.size(); ++index) {
        const PropertyStorage::Property &property = properties.at(index);
        const bool label = TQL::hasFlag(property.flags, TQL::Label);
        if (TQL::hasFlag(property.flags, TQL::Hidden) && !label)
            continue;
        auto *name = new QLabel(property.name, this);
        m_rowWidgets << name;
        if (label) {
            // Name and value are joined without a separator: "Port " and 5 give "Port 5".
            QString text = property.name + property.value.toString();
            if (!property.comment.isEmpty())
                text += QStringLiteral(" (") + property.comment + QLatin1Char(')');
            name->setText(text);
            name->setAlignment(Qt::AlignCenter);
            m_layout->addWidget(name, row, 0, 1, 3);
            ++row;
            continue;
        }
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_layout->addWidget(name, row, 0);

        auto *editor = new QVariantEdit(property.value, this);
        // Rows write back by position: a storage may hold two properties
        // of one name.
        editor->setProperty("prop_index", index);
        editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        editor->setMinimumWidth(50);
        // Connected after the constructor has taken the value, so that first value is not reported
        // through changed.
        connect(editor, &QVariantEdit::valueChanged, this, &PropertiesUserEditor::changed);
        editor->setEnabled(!TQL::hasFlag(property.flags, TQL::Fixed)
                           && !TQL::hasFlag(property.flags, TQL::Internal));
        m_layout->addWidget(editor, row, 1);
        m_rowWidgets << editor;

        auto *comment = new QLabel(property.comment, this);
        comment->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_layout->addWidget(comment, row, 2);
        m_rowWidgets << comment;

        if (!TQL::hasFlag(property.flags, TQL::Fixed) && m_resetButtons) {
            auto *reset = new QToolButton(this);
            reset->setToolTip(QWidget::tr("Reset to default"));
            reset->setIcon(QIcon(QStringLiteral(":/icons/document-revert.png")));
            reset->setProperty("prop_name", property.name);
            reset->setProperty("prop_edit", quint64(quintptr(editor)));
            connect(reset, &QToolButton::clicked, this, &PropertiesUserEditor::buttonReset_clicked);
            m_layout->addWidget(reset, row, 3);
            m_rowWidgets << reset;
        }
        ++row;
    }
}

void PropertiesUserEditor::buttonReset_clicked()
{
    QObject *button = sender();
    if (!button || !m_storage)
        return;
    const QString name = button->property("prop_name").toString();
    bool ok = false;
    const quint64 address = button->property("prop_edit").toULongLong(&ok);
    // The address is only trusted when it still is one of this editor's
    // rows: a forged or stale property must not become a pointer.
    QVariantEdit *editor = nullptr;
    for (QWidget *widget : qAsConst(m_rowWidgets))
        if (ok && quint64(quintptr(widget)) == address)
            editor = qobject_cast<QVariantEdit *>(widget);
    if (name.isEmpty() || !editor)
        return;
    // The owner has to fill this local storage over a direct connection; a queued slot would get a
    // pointer to an object already gone.
    PropertyStorage defaults;
    emit resetStorageRequest(&defaults);
    const int index = defaults.indexOf(name);
    // Without a default of that name the editor keeps its value; the storage waits for
    // applyProperties() either way.
    if (index >= 0)
        editor->setValue(defaults.at(index).value);
}

void PropertiesUserEditor::applyProperties()
{
    if (!m_storage)
        return;
    for (int row = 0; row < m_layout->rowCount(); ++row) {
        QLayoutItem *nameItem = m_layout->itemAtPosition(row, 0);
        QLayoutItem *editItem = m_layout->itemAtPosition(row, 1);
        // rowCount() does not shrink when rows are deleted, so positions left from a longer
        // storage can be empty.
        if (!nameItem || !editItem)
            continue;
        auto *name = qobject_cast<QLabel *>(nameItem->widget());
        auto *editor = qobject_cast<QVariantEdit *>(editItem->widget());
        // A Label line spans columns 0 to 2, so both lookups give its QLabel, the cast to
        // QVariantEdit yields null and the row is skipped.
        if (!name || !editor)
            continue;
        // The storage may have changed since the rows were built: a row
        // writes only to the property of its name at its position.
        bool ok = false;
        const int index = editor->property("prop_index").toInt(&ok);
        if (ok && index >= 0 && index < m_storage->count() && m_storage->at(index).name == name->text()) {
            // The copy keeps name, flags and comment; only the value changes. Disabled editors are
            // written back as well.
            PropertyStorage::Property property = m_storage->at(index);
            property.value = editor->value();
            (*m_storage)[index] = property;
        }
    }
}
