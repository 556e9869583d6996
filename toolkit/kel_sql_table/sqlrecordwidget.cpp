/*
 * Builds a form from a record's fields and turns the editors' contents back into SQL text or
 * values to bind. createWidgets picks an editor per field, from relationValues first and then from
 * fieldType, and names it after the field; setRecord and setFixedValue find it again by that name.
 * items() is the one place that reads the editors for output, and the four query and value getters
 * only arrange its result. Fill relations and call updateRelations before the form is built, since
 * a field gets a combo box only if relationValues already knows it.
 */
#include "sqlrecordwidget.h"

#include "columnproperties.h"

#include <kel/colorbutton.h>
#include <kel/qnbconfig.h>
#include <kel/stringlistedit.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

namespace {

// Dynamic property set on editors whose field is itself text. It makes items() quote digits typed
// there, so that 007 stays '007' and does not become a number.
const char StringMark[] = "_string";

bool isNumber(const QString &text)
{
    // Digits with a point and an exponent at most: no "inf", "nan", hex or
    // blanks, which a looser reading would let into the statement bare.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    // "-2.5e3", "7." and ".5" match; "1e", "." and "1,5" do not and are quoted as text.
    return number.match(text).hasMatch();
}

// The key a relation field holds; false for NULL, which a Qt variant would
// otherwise read as the integer 0.
bool readKey(const QVariant &value, int *key)
{
    if (value.isNull())
        return false;
    // A value that does not convert leaves 0 in *key, the same as a real key 0, so callers must go
    // by the return value.
    bool ok = false;
    *key = value.toInt(&ok);
    return ok;
}

}  // namespace

SQLRecordWidget::SQLRecordWidget(QWidget *parent)
    : QWidget(parent)
    , connectionName(QLatin1String(QSqlDatabase::defaultConnection))
{
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
}

int SQLRecordWidget::fieldType(const QSqlField &field) const
{
    const QString letter = fieldTypes.value(field.name());
    if (letter.isEmpty())
        return field.type();
    if (letter == QLatin1String("l"))
        return QVariant::StringList;
    if (letter == QLatin1String("b"))
        return QVariant::Bool;
    if (letter == QLatin1String("n"))
        return QVariant::Int;
    if (letter == QLatin1String("f"))
        return QVariant::Double;
    if (letter == QLatin1String("c"))
        return QVariant::Color;
    // The rectangle and point types have no editor in createWidgets, so a field with one of these
    // letters ends up hidden.
    if (letter == QLatin1String("r"))
        return QVariant::Rect;
    if (letter == QLatin1String("a"))
        return QVariant::RectF;
    if (letter == QLatin1String("p"))
        return QVariant::Point;
    if (letter == QLatin1String("v"))
        return QVariant::PointF;
    return QVariant::String;
}

void SQLRecordWidget::createWidgets(const QSqlRecord &record)
{
    // Deleting a layout leaves its widgets alive, so labels and editors are deleted separately.
    // The old layout must be gone before the new one is made, because a widget accepts only one.
    qDeleteAll(widgets);
    widgets.clear();
    delete layout();
    auto *form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight);
    form->setContentsMargins(0, 0, 0, 0);

    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        const QString name = field.name();
        if (hiddenFields.contains(name))
            continue;
        QString label = name;
        QString tooltip;
        const auto tr = translations.constFind(name);
        if (tr != translations.cend() && !tr->first.isEmpty()) {
            label = tr->first;
            tooltip = tr->second;
        }

        QWidget *editor = nullptr;
        const auto relation = relationValues.constFind(name);
        if (relation != relationValues.cend()) {
            if (readOnly) {
                // setRecord puts the related row's text here in place of the key.
                editor = new QLineEdit(this);
            } else {
                auto *box = new QComboBox(this);
                // The key travels as the item's data, from where items() and updateRelations()
                // read it back.
                for (const auto &v : *relation)
                    box->addItem(v.second, v.first);
                int key = 0;
                const bool isKey = readKey(field.value(), &key);
                // Adding the first item to an empty box selects it, so a null key needs the
                // explicit -1; otherwise the form would show and save the first related row.
                if (!isKey)
                    box->setCurrentIndex(-1);
                else
                    for (int k = 0; k < relation->size(); ++k)
                        if (relation->at(k).first == key) {
                            box->setCurrentIndex(k);
                            break;
                        }
                editor = box;
            }
        } else {
            switch (fieldType(field)) {
            case QVariant::Bool:
                editor = new QCheckBox(this);
                break;
            case QVariant::Int:
            case QVariant::UInt:
            case QVariant::LongLong:
            case QVariant::ULongLong:
            case QVariant::Double: {
                auto *spin = new QDoubleSpinBox(this);
                // A spin box starts with the range 0 to 99.99 and would clamp negative or larger
                // values.
                spin->setRange(-1e99, 1e99);
                spin->setDecimals(3);
                editor = spin;
                break;
            }
            case QVariant::String:
                editor = new QLineEdit(this);
                break;
            case QVariant::StringList:
                editor = new StringListEdit(this);
                break;
            case QVariant::Color: {
                auto *button = new ColorButton(this);
                button->setUseAlphaChannel(true);
                button->setUseNativeDialog(true);
                editor = button;
                break;
            }
            default:
                break;
            }
            // Goes by the field's own type, not by the letter in fieldTypes, because it is the
            // database column that decides whether digits need quotes.
            if (editor && (field.type() == QVariant::String || field.type() == QVariant::StringList))
                editor->setProperty(StringMark, true);
        }
        if (!editor) {
            // Counting the field as hidden keeps the comparison in setRecord true; otherwise the
            // form would be rebuilt for each record.
            hiddenFields << name;
            continue;
        }
        if (!label.isEmpty())
            label[0] = label.at(0).toUpper();
        // A field called "name_" is labelled "Name:".
        while (label.endsWith(QLatin1Char('_')))
            label.chop(1);
        auto *text = new QLabel(label + QLatin1Char(':'), this);
        text->setToolTip(tooltip);
        widgets << text;
        // The labels get no object name, so a search by field name finds the editor and not its
        // label.
        editor->setObjectName(name);
        widgets << editor;
        form->addRow(text, editor);
    }
    updateWidgets();
    emit widgetsCreated();
}

void SQLRecordWidget::setRecord(const QSqlRecord &record, bool recreate)
{
    // A form row holds two layout items, a label and an editor: ten items are five fields, which
    // fits a record of seven with two hidden. Only the number is compared, so for a different set
    // of fields of equal number the caller must pass recreate.
    const int shown = layout() ? layout()->count() / 2 : 0;
    if (!recreate && record.count() - hiddenFields.size() != shown)
        recreate = true;
    if (recreate)
        createWidgets(record);
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        QWidget *editor = nullptr;
        for (QWidget *w : qAsConst(widgets))
            if (w->objectName() == name) {
                editor = w;
                break;
            }
        // Hidden fields have no editor and are passed over.
        if (!editor)
            continue;
        const QVariant value = record.value(i);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            const auto relation = relationValues.constFind(name);
            if (relation == relationValues.cend()) {
                line->setText(value.toString());
                continue;
            }
            int key = 0;
            const bool isKey = readKey(value, &key);
            if (!isKey) {
                line->clear();
                continue;
            }
            for (const auto &v : *relation)
                if (v.first == key) {
                    line->setText(v.second);
                    break;
                }
        } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
            check->setChecked(value.toBool());
        } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
            spin->setValue(value.toDouble());
        } else if (auto *button = qobject_cast<ColorButton *>(editor)) {
            // The colour is stored as one integer with the alpha in its top byte: 4294901760 is
            // 0xFFFF0000, opaque red. fromRgba keeps that alpha, and items() writes the same form
            // back.
            button->setColor(QColor::fromRgba(QRgb(value.toUInt())));
        } else if (auto *list = qobject_cast<StringListEdit *>(editor)) {
            const QString text = value.toString();
            // Splitting an empty text would give a list with one empty entry, hence the separate
            // case. "a;b" gives two entries, which items() joins again with the same separator.
            list->setValue(text.isEmpty() ? QStringList() : text.split(QLatin1Char(';')));
        } else if (auto *box = qobject_cast<QComboBox *>(editor)) {
            int key = 0;
            const bool isKey = readKey(value, &key);
            if (!isKey) {
                box->setCurrentIndex(-1);
                continue;
            }
            // Positions in the list serve as box indexes, which holds because createWidgets and
            // updateRelations add the items in list order.
            const auto relation = relationValues.value(name);
            for (int k = 0; k < relation.size(); ++k)
                if (relation.at(k).first == key) {
                    box->setCurrentIndex(k);
                    break;
                }
        }
    }
}

void SQLRecordWidget::updateRelations()
{
    // Cleared before the connection is checked: with a closed connection no relations remain, and
    // a form built then chooses these fields' editors by type. Boxes already in the form keep
    // their items.
    relationValues.clear();
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return;
    const QSqlDriver *d = db.driver();
    for (const RelationSrc &r : qAsConst(relations)) {
        QList<QPair<int, QString>> values;
        QSqlQuery q(db);
        // The rows are read once from first to last, so the query need not keep those already
        // passed.
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT %1,%2 FROM %3")
                       .arg(escapeIdentifier(r.key, d), escapeIdentifier(r.shown, d),
                            escapeIdentifier(r.table, d))))
            while (q.next())
                values << qMakePair(q.value(0).toInt(), q.value(1).toString());
        // Stored even if the query failed, so the field still counts as a relation and gets a box,
        // though an empty one.
        relationValues[r.column] = values;
    }
    for (QWidget *w : qAsConst(widgets)) {
        auto *box = qobject_cast<QComboBox *>(w);
        if (!box || hiddenFields.contains(w->objectName()) || !relationValues.contains(w->objectName()))
            continue;
        // The chosen key has to be taken before clear() drops it. If its row is no longer in the
        // related table, findData gives -1 and the box ends without a choice, which items()
        // reports as null.
        const QVariant current = box->currentData();
        box->clear();
        for (const auto &v : relationValues.value(w->objectName()))
            box->addItem(v.second, v.first);
        box->setCurrentIndex(current.isValid() ? box->findData(current) : -1);
    }
}

void SQLRecordWidget::updateWidgets()
{
    // Line edits and spin boxes have a read-only mode that still lets their text be selected and
    // copied; the other editors can only be disabled.
    for (QWidget *w : qAsConst(widgets)) {
        if (qobject_cast<QLabel *>(w))
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(w))
            line->setReadOnly(readOnly);
        else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w))
            spin->setReadOnly(readOnly);
        else
            w->setEnabled(!readOnly);
    }
}

void SQLRecordWidget::clearValues()
{
    // A cleared line edit means null in an UPDATE and is left out of an INSERT, whereas a cleared
    // check box, spin box or string list still writes 0, 0 or ''.
    for (QWidget *w : qAsConst(widgets)) {
        if (auto *line = qobject_cast<QLineEdit *>(w))
            line->clear();
        else if (auto *check = qobject_cast<QCheckBox *>(w))
            check->setChecked(false);
        else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w))
            spin->setValue(0);
        else if (auto *button = qobject_cast<ColorButton *>(w))
            button->setColor(Qt::black);
        else if (auto *list = qobject_cast<StringListEdit *>(w))
            list->setValue(QStringList());
    }
}

void SQLRecordWidget::setFixedValue(const QString &field, const QVariant &value)
{
    // Acts on the editors that exist now. A later createWidgets replaces them, and updateWidgets
    // with readOnly false lifts the locks on line edits, check boxes and the like, so call this
    // after both.
    for (QWidget *w : qAsConst(widgets)) {
        if (w->objectName() != field || qobject_cast<QLabel *>(w))
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(w)) {
            line->setText(value.toString());
            line->setReadOnly(true);
        } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
            check->setChecked(value.toBool());
            check->setEnabled(false);
        } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
            spin->setValue(value.toDouble());
            spin->setReadOnly(true);
        } else if (auto *button = qobject_cast<ColorButton *>(w)) {
            button->setColor(QColor::fromRgba(QRgb(value.toUInt())));
            button->setEnabled(false);
        } else if (auto *list = qobject_cast<StringListEdit *>(w)) {
            list->setValue(value.toString().split(QLatin1Char(';')));
            list->setEnabled(false);
        }
    }
}

bool SQLRecordWidget::isEmpty() const
{
    // The constructor installs an empty form, so having a layout is not enough; one row already
    // counts as two items.
    return !layout() || layout()->count() <= 1;
}

const QSqlDriver *SQLRecordWidget::driver() const
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    return db.isValid() ? db.driver() : nullptr;
}

QString SQLRecordWidget::quoted(const QString &text) const
{
    // The driver knows its own literals: MySQL also escapes backslashes,
    // which standard SQL takes as plain characters.
    if (const QSqlDriver *d = driver()) {
        // formatValue chooses the literal's form by the field's type, so a nameless text field is
        // enough to carry the value.
        QSqlField field(QString(), QVariant::String);
        // A null text would come out as NULL; the empty text is ''.
        field.setValue(text.isNull() ? QString(QLatin1String("")) : text);
        return d->formatValue(field);
    }
    // Without a driver the quotes are doubled as in standard SQL: O'Brien becomes 'O''Brien'.
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QList<SQLRecordWidget::Item> SQLRecordWidget::items(bool forInsert) const
{
    QList<Item> out;
    for (QWidget *w : qAsConst(widgets)) {
        if (qobject_cast<QLabel *>(w))
            continue;
        Item item{w->objectName(), QString(), QVariant(), false};
        if (auto *check = qobject_cast<QCheckBox *>(w)) {
            item.text = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
            item.value = check->isChecked() ? 1 : 0;
        } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
            // The shortest text that reads back as the box's value.
            item.text = QString::number(spin->value(), 'g', QLocale::FloatingPointShortest);
            item.value = spin->value();
        } else if (auto *button = qobject_cast<ColorButton *>(w)) {
            item.text = QString::number(button->color().rgba());
            // An opaque colour exceeds a signed 32-bit integer, so the bound value needs the wider
            // type.
            item.value = qlonglong(button->color().rgba());
        } else if (auto *list = qobject_cast<StringListEdit *>(w)) {
            item.value = list->value().join(QLatin1Char(';'));
            item.text = quoted(item.value.toString());
        } else if (auto *line = qobject_cast<QLineEdit *>(w)) {
            const QString text = line->text();
            // An empty line edit cannot be told from null here. For an INSERT the column is left
            // out altogether, so that the database applies its default; an UPDATE has to name it
            // and sets null.
            if (text.isEmpty()) {
                item.text = QStringLiteral("null");
                item.value = QVariant(QVariant::String);
                item.omitted = forInsert;
            } else if (!w->property(StringMark).toBool() && isNumber(text)) {
                // Left bare only when the field's own type is not text: 12.5 then goes in as a
                // number, while 12abc is quoted.
                item.text = text;
                item.value = text;
            } else {
                item.text = quoted(text);
                item.value = text;
            }
        } else if (auto *box = qobject_cast<QComboBox *>(w)) {
            // No choice gives null, and unlike an empty line edit it is not omitted, so an INSERT
            // names the column explicitly.
            if (box->currentIndex() < 0) {
                item.text = QStringLiteral("null");
                item.value = QVariant(QVariant::Int);
            } else {
                item.text = QString::number(box->currentData().toInt());
                item.value = box->currentData().toInt();
            }
        } else {
            continue;
        }
        out << item;
    }
    return out;
}

QString SQLRecordWidget::getUpdateQuery() const
{
    // A text field "name" and a number field "age" give name='Ann',age=3; the caller adds the rest
    // of the statement, including the WHERE.
    QStringList parts;
    for (const Item &item : items(false))
        parts << item.name + QLatin1Char('=') + item.text;
    return parts.join(QLatin1Char(','));
}

QString SQLRecordWidget::getValuesQuery() const
{
    QStringList names;
    QStringList values;
    for (const Item &item : items(true)) {
        // Skipped before either list grows, so that names and values stay aligned: with an empty
        // "note" the result is (name,age) VALUES ('Ann',3).
        if (item.omitted)
            continue;
        names << item.name;
        values << item.text;
    }
    return QLatin1Char('(') + names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (")
           + values.join(QLatin1Char(',')) + QLatin1Char(')');
}

SQLRecordWidget::BoundValues SQLRecordWidget::getUpdateValues() const
{
    // Both lists grow together, so values[i] belongs to columns[i] and can be bound in that order.
    BoundValues out;
    for (const Item &item : items(false)) {
        out.columns << item.name;
        out.values << item.value;
    }
    return out;
}

SQLRecordWidget::BoundValues SQLRecordWidget::getInsertValues() const
{
    BoundValues out;
    for (const Item &item : items(true)) {
        // If no field is left, both lists come back empty, and the caller must be ready for that.
        if (item.omitted)
            continue;
        out.columns << item.name;
        out.values << item.value;
    }
    return out;
}

void SQLRecordWidget::addTranslation(const QString &file)
{
    QNBConfig config;
    if (!config.open(file, QIODevice::ReadOnly))
        return;
    // An entry's name is the field name, its value the label and its comment the tooltip. Entries
    // add to those already loaded and replace equal names; labels already on the form change only
    // at the next createWidgets.
    for (const QNBConfig::Entry &entry : config.root().leaves())
        translations[entry.name()] = qMakePair(entry.value(), entry.comment());
}
