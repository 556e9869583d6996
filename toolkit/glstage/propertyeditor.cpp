/*
 * Shows an object's Qt properties as a two-column tree, grouped by class, and writes edits back as
 * they happen. rebuild stores each value in column 1 under custom data roles; the delegate paints
 * from those roles and makes an editor to suit the value's type. An editor's signal reaches
 * changed or changedFlag, which store the new value in the model. The tree's itemChanged then
 * writes it to the object, or puts the held value back when the write is refused. The active flag
 * is off while the tree fills its own rows, so those changes are not written to the object.
 */
#include "propertyeditor.h"

#include <kel/clineedit.h>
#include <kel/colorbutton.h>
#include <kel/qpointedit.h>
#include <kel/qrectedit.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>

#include <climits>
#include <cmath>

namespace {

// First of the data roles of a row. In column 1, Role holds the value, Role + 1 marks the row of a
// single flag key and Role + 2 marks the flags row above such keys. On a key row Role + 2 holds
// the mask as a number, which cannot equal the marker text. Role + 3 is a key's checked state, and
// Role + 4 is a value flipped to force a change. Column 0 of a flags row holds the mask under
// Role, where the key rows look it up.
const int Role = Qt::UserRole;
const char FlagsMarker[] = "__flags";
const char FlagMarker[] = "__flag";

// Kept in an editor's "__type" property. setWidgetProperty and widgetProperty choose their
// static_cast by it, so a kind and the widget class made for it must change together. Enum and
// Flag do not come from kindOf; widgetForProperty assigns them from the row.
enum Kind {
    Text = 1,
    Int = 2,
    UInt = 3,
    LongLong = 4,
    ULongLong = 5,
    Double = 6,
    Bool = 7,
    Color = 8,
    Point = 9,
    PointF = 10,
    Rect = 11,
    RectF = 12,
    Enum = 13,
    Flag = 14
};

// Types without a case fall to Text and are edited through their string form. Float shares Double,
// so its editor hands back a double.
int kindOf(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::Int:
        return Int;
    case QMetaType::UInt:
        return UInt;
    case QMetaType::LongLong:
        return LongLong;
    case QMetaType::ULongLong:
        return ULongLong;
    case QMetaType::Double:
    case QMetaType::Float:
        return Double;
    case QMetaType::Bool:
        return Bool;
    case QMetaType::QColor:
        return Color;
    case QMetaType::QPoint:
        return Point;
    case QMetaType::QPointF:
        return PointF;
    case QMetaType::QRect:
        return Rect;
    case QMetaType::QRectF:
        return RectF;
    default:
        return Text;
    }
}

bool isFlagKeyRow(const QModelIndex &index)
{
    return index.sibling(index.row(), 1).data(Role + 1).toString() == QLatin1String(FlagMarker);
}

bool isFlagsRow(const QModelIndex &index)
{
    return index.sibling(index.row(), 1).data(Role + 2).toString() == QLatin1String(FlagsMarker);
}

// Callers that hold an int cast it to uint first: -1 then shows as 0xFFFFFFFF, where widening it
// directly would give sixteen F digits.
QString hex(quint64 v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper();
}

// Whether a whole number fits the int spin box of its kind.
bool fitsSpinBox(int kind, const QVariant &v)
{
    // A UInt of 3000000000 is above INT_MAX (2147483647) and so gets a line edit, while 5 gets a
    // spin box. An Int fits by its type.
    switch (kind) {
    case UInt:
    case ULongLong:
        return v.toULongLong() <= quint64(INT_MAX);
    case LongLong:
        return v.toLongLong() >= INT_MIN && v.toLongLong() <= INT_MAX;
    default:
        return true;
    }
}

// A persistent index follows its row when rows move and turns invalid when the row is removed, so
// callers test isValid before they write.
QPersistentModelIndex editorIndex(QObject *editor)
{
    return editor->property("__index").value<QPersistentModelIndex>();
}

}  // namespace

// ---- Delegate -----------------------------------------------------------------

Delegate::Delegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_checker(QImage(QStringLiteral(":/icons/alpha.png")))
{}

Delegate::~Delegate() = default;

// A key is set only when all its bits are in the mask: key 3 is not set in mask 1, since 3 & 1 is
// 1. The zero key has no bits to test and counts as set only for an empty mask; without that case
// it would be set in every mask.
bool Delegate::keySet(quint64 k, quint64 f)
{
    return k != 0 ? (k & f) == k : f == 0;
}

QString Delegate::rectString(const QRect &r)
{
    return QStringLiteral("%1 x %2 : %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString Delegate::rectString(const QRectF &r)
{
    return QStringLiteral("%1 x %2 : %3 x %4")
        .arg(r.x(), 0, 'g', 6)
        .arg(r.y(), 0, 'g', 6)
        .arg(r.width(), 0, 'g', 6)
        .arg(r.height(), 0, 'g', 6);
}

QWidget *Delegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    Q_UNUSED(option)
    m_current = index;
    QWidget *w = widgetForProperty(parent, index);
    // Each editor commits to its own cell, whichever editor was made last.
    if (w)
        w->setProperty("__index", QVariant::fromValue(QPersistentModelIndex(index)));
    return w;
}

// Returns null for rows without an editor: the flags row, whose keys are edited instead, and a
// pair whose property is no enumeration. Where an initial value is given here, it is set before
// the signal is connected, so building an editor does not count as an edit. The spin boxes, number
// lines, points and rectangles wait for setEditorData.
QWidget *Delegate::widgetForProperty(QWidget *parent, const QModelIndex &index) const
{
    const QVariant v = index.data(Role);
    if (isFlagsRow(index))
        return nullptr;
    QWidget *w = nullptr;
    int kind = 0;
    if (isFlagKeyRow(index)) {
        const quint64 k = v.toULongLong();
        // The mask comes from column 0 of the flags row, which changedFlag keeps up to date. The
        // copy in the key row's Role + 2 is written by rebuild alone.
        const quint64 f = index.parent().sibling(index.parent().row(), 0).data(Role).toULongLong();
        auto *box = new QCheckBox(hex(k), parent);
        box->setChecked(keySet(k, f));
        // clicked comes from the user's action only; a setChecked from code does not emit it.
        connect(box, &QCheckBox::clicked, this, &Delegate::changedFlag);
        w = box;
        kind = Flag;
    } else if (v.canConvert<PropertyValuePair>()) {
        const PropertyValuePair pair = v.value<PropertyValuePair>();
        if (!pair.first.isEnumType())
            return nullptr;
        auto *combo = new QComboBox(parent);
        const QMetaEnum e = pair.first.enumerator();
        for (int i = 0; i < e.keyCount(); ++i) {
            combo->addItem(QString::fromLatin1(e.key(i)) + QStringLiteral(" (")
                               + hex(quint64(uint(e.value(i)))) + QLatin1Char(')'),
                           e.value(i));
            if (e.value(i) == pair.second.toInt())
                combo->setCurrentIndex(i);
        }
        // The property travels with the combo box because widgetProperty must return a property
        // and value pair, the form in which paint and this method recognise an enumeration cell.
        combo->setProperty("__prop", QVariant::fromValue(pair.first));
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Delegate::changed);
        w = combo;
        kind = Enum;
    } else {
        kind = kindOf(v);
        switch (kind) {
        case Int:
        case UInt:
        case LongLong:
        case ULongLong:
            if (fitsSpinBox(kind, v)) {
                auto *spin = new QSpinBox(parent);
                // The whole int range: a value is never clamped on its way in.
                spin->setRange(kind == Int || kind == LongLong ? INT_MIN : 0, INT_MAX);
                connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &Delegate::changed);
                w = spin;
            } else {
                // Beyond an int spin box: checked text of the full range.
                auto *line = new QLineEdit(parent);
                // The pattern limits characters and length only: 19 digits hold
                // 9223372036854775807 and 20 hold 18446744073709551615. A number of allowed length
                // can still overflow, as 9999999999999999999 does when signed; widgetProperty
                // turns that away.
                const bool isSigned = kind == LongLong;
                line->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(isSigned ? QStringLiteral("-?[0-9]{1,19}")
                                                : QStringLiteral("[0-9]{1,20}")),
                    line));
                connect(line, &QLineEdit::textChanged, this, &Delegate::changed);
                w = line;
            }
            break;
        case Double: {
            auto *spin = new QDoubleSpinBox(parent);
            spin->setRange(-999999999, 999999999);
            spin->setDecimals(3);
            connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &Delegate::changed);
            w = spin;
            break;
        }
        case Bool: {
            auto *box = new QCheckBox(parent);
            box->setChecked(v.toBool());
            connect(box, &QCheckBox::toggled, this, &Delegate::changed);
            w = box;
            break;
        }
        case Color: {
            auto *button = new ColorButton(parent);
            button->setUseAlphaChannel(true);
            button->setColor(v.value<QColor>());
            connect(button, &ColorButton::colorChanged, this, &Delegate::changed);
            w = button;
            break;
        }
        case Point:
        case PointF: {
            auto *edit = new QPointEdit(parent);
            edit->setDecimals(kind == Point ? 0 : 3);
            connect(edit, &QPointEdit::valueChanged, this, &Delegate::changed);
            w = edit;
            break;
        }
        case Rect:
        case RectF: {
            auto *edit = new QRectEdit(parent);
            edit->setDecimals(kind == Rect ? 0 : 3);
            connect(edit, &QRectEdit::valueChanged, this, &Delegate::changed);
            w = edit;
            break;
        }
        default: {
            auto *line = new CLineEdit(parent);
            line->setDefaultText(v.toString(), false);
            connect(line, &QLineEdit::textChanged, this, &Delegate::changed);
            w = line;
            break;
        }
        }
    }
    // Each branch that gets here has made a widget, so w is not null. The cell's own painting lies
    // beneath the editor and would show through without a filled background.
    w->setAutoFillBackground(true);
    w->setProperty("__type", kind);
    return w;
}

void Delegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Loading a value would otherwise fire the editor's change signal, and changed would write the
    // value just read straight back to the model.
    const QSignalBlocker quiet(editor);
    setWidgetProperty(editor, index.data(Role));
}

void Delegate::setWidgetProperty(QWidget *editor, const QVariant &v) const
{
    if (!editor)
        return;
    const int kind = editor->property("__type").toInt();
    // The boxes and values are matched by position, so both lists must keep the same order;
    // value(i) gives 0 where a value is lacking.
    auto setBoxes = [](const QList<QDoubleSpinBox *> &boxes, const QList<double> &values) {
        for (int i = 0; i < boxes.size(); ++i)
            boxes.at(i)->setValue(values.value(i));
    };
    switch (kind) {
    case Text:
        static_cast<QLineEdit *>(editor)->setText(v.toString());
        break;
    case Int:
    case UInt:
    case LongLong:
    case ULongLong:
        // These kinds have a spin box or a line edit, depending on the value's size when the
        // editor was made, so the class is tested rather than taken from the kind.
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            spin->setValue(v.toInt());
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setText(kind == LongLong ? QString::number(v.toLongLong())
                                           : QString::number(v.toULongLong()));
        break;
    case Double:
        static_cast<QDoubleSpinBox *>(editor)->setValue(v.toDouble());
        break;
    case Bool:
        static_cast<QCheckBox *>(editor)->setChecked(v.toBool());
        break;
    case Color:
        static_cast<ColorButton *>(editor)->setColor(v.canConvert<QColor>() ? v.value<QColor>() : QColor());
        break;
    case Point:
    case PointF: {
        auto *edit = static_cast<QPointEdit *>(editor);
        const QPointF p = v.canConvert<QPointF>() ? v.toPointF() : QPointF();
        setBoxes({edit->spinX(), edit->spinY()}, {p.x(), p.y()});
        break;
    }
    case Rect:
    case RectF: {
        auto *edit = static_cast<QRectEdit *>(editor);
        const QRectF r = v.canConvert<QRectF>() ? v.toRectF() : QRectF();
        setBoxes({edit->spinX(), edit->spinY(), edit->spinWidth(), edit->spinHeight()},
                 {r.x(), r.y(), r.width(), r.height()});
        break;
    }
    // Enum and Flag editors end here: they got their state when they were made.
    default:
        break;
    }
}

// The reverse of setWidgetProperty. An invalid result means there is nothing to store, and
// setModelData then leaves the model alone.
QVariant Delegate::widgetProperty(QWidget *editor) const
{
    if (!editor)
        return QVariant();
    const int kind = editor->property("__type").toInt();
    // Halves go up: 2.5 gives 3 and -2.5 gives -2. A plain int cast would cut toward zero.
    auto round = [](double v) { return int(std::floor(v + 0.5)); };
    switch (kind) {
    case Text:
        return static_cast<QLineEdit *>(editor)->text();
    case Int:
    case UInt:
    case LongLong:
    case ULongLong: {
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // Text still being typed, such as an empty line or a lone "-", does not parse. The
            // result is then invalid and the row keeps its last good value.
            bool ok = false;
            if (kind == LongLong) {
                const qlonglong n = line->text().toLongLong(&ok);
                return ok ? QVariant(n) : QVariant();
            }
            const qulonglong n = line->text().toULongLong(&ok);
            // 4294967296 parses as a 64-bit number but is one above UINT_MAX; without this test
            // the cast below would turn it into 0.
            if (!ok || (kind == UInt && n > UINT_MAX))
                return QVariant();
            return kind == UInt ? QVariant(uint(n)) : QVariant(n);
        }
        const int n = static_cast<QSpinBox *>(editor)->value();
        if (kind == Int)
            return n;
        if (kind == UInt)
            return uint(n);
        if (kind == LongLong)
            return qlonglong(n);
        return qulonglong(n);
    }
    case Double:
        return static_cast<QDoubleSpinBox *>(editor)->value();
    case Bool:
        return static_cast<QCheckBox *>(editor)->isChecked();
    case Color:
        return static_cast<ColorButton *>(editor)->color();
    case Point: {
        auto *edit = static_cast<QPointEdit *>(editor);
        return QPoint(round(edit->spinX()->value()), round(edit->spinY()->value()));
    }
    case PointF: {
        auto *edit = static_cast<QPointEdit *>(editor);
        return QPointF(edit->spinX()->value(), edit->spinY()->value());
    }
    case Rect: {
        auto *edit = static_cast<QRectEdit *>(editor);
        const double x = edit->spinX()->value(), y = edit->spinY()->value();
        // QRect's second corner is the last point inside, hence the - 1: x 10 and width 5 give a
        // right edge of 14, and width() is 5 again.
        return QRect(QPoint(round(x), round(y)), QPoint(round(x + edit->spinWidth()->value()) - 1,
                                                        round(y + edit->spinHeight()->value()) - 1));
    }
    case RectF: {
        auto *edit = static_cast<QRectEdit *>(editor);
        return QRectF(edit->spinX()->value(), edit->spinY()->value(), edit->spinWidth()->value(),
                      edit->spinHeight()->value());
    }
    case Enum: {
        auto *combo = static_cast<QComboBox *>(editor);
        return QVariant::fromValue(
            PropertyValuePair(combo->property("__prop").value<QMetaProperty>(), combo->currentData()));
    }
    default:
        return QVariant();
    }
}

void Delegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // changedFlag writes these rows itself, together with the whole mask.
    if (isFlagKeyRow(index))
        return;
    const QVariant v = widgetProperty(editor);
    if (v.isValid())
        model->setData(index, v, Role);
}

void Delegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}

// Commits at each change signal, without waiting for the editor to close. The sender carries the
// index of its cell; the index gives its model as const only, hence the cast.
void Delegate::changed()
{
    auto *editor = qobject_cast<QWidget *>(sender());
    if (!editor)
        return;
    const QPersistentModelIndex index = editorIndex(editor);
    if (!index.isValid())
        return;
    setModelData(editor, const_cast<QAbstractItemModel *>(index.model()), index);
}

// Takes a click on one key to a new mask and brings the other keys in line with it. With keys 1, 2
// and 3 all checked (mask 3), unchecking 1 also unchecks 3, which shares its bit. Key 2 stays, the
// mask becomes 2, and both rows are tested against it. Checking 3 from an empty mask gives mask 3,
// which in turn checks 1 and 2.
void Delegate::changedFlag()
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    const QPersistentModelIndex current = editorIndex(box);
    if (!current.isValid())
        return;
    QAbstractItemModel *model = const_cast<QAbstractItemModel *>(current.model());
    model->setData(current, box->isChecked(), Role + 3);
    QList<QModelIndex> keys;
    for (int row = 0;; ++row) {
        const QModelIndex key = current.sibling(row, 1);
        if (!key.isValid())
            break;
        keys << key;
        // A tree item ignores setData with an equal value, so the flip makes every key row report
        // a change and be repainted, even where its checked state stays the same.
        model->setData(key, !key.data(Role + 4).toBool(), Role + 4);
    }
    const bool c = current.data(Role + 3).toBool();
    const quint64 k = current.data(Role).toULongLong();
    quint64 b = 0;
    // Checking the zero key means no flags at all, so the mask stays 0 and the loop below unchecks
    // every key with bits.
    if (!(k == 0 && c)) {
        // Every key sharing a bit with the cleared one must go first; otherwise a combined key
        // still checked would bring the bit back when the mask is collected.
        if (!c && k != 0)
            for (const QModelIndex &key : qAsConst(keys))
                if (key != current && (key.data(Role).toULongLong() & k))
                    model->setData(key, false, Role + 3);
        for (const QModelIndex &key : qAsConst(keys))
            if (key.data(Role + 3).toBool())
                b |= key.data(Role).toULongLong();
    }
    for (const QModelIndex &key : qAsConst(keys))
        if (key != current)
            model->setData(key, keySet(key.data(Role).toULongLong(), b), Role + 3);
    const QModelIndex parent = current.parent();
    // Column 0 goes first. The write to column 1 makes itemChanged pass the mask to the object,
    // and on a refusal that method restores both columns; in the reverse order the refused mask
    // would overwrite the restored column 0.
    model->setData(parent.sibling(parent.row(), 0), QVariant(qulonglong(b)), Role);
    model->setData(parent.sibling(parent.row(), 1), QVariant(qulonglong(b)), Role);
}

void Delegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The base class draws the background and selection. The value is not stored under the display
    // role, so its text has to be drawn below.
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant v = index.data(Role);
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const QRect textRect = style->itemTextRect(option.fontMetrics, option.rect,
                                               Qt::AlignLeft | Qt::AlignVCenter, true, QStringLiteral("W"));
    const QPalette::ColorRole role =
        (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active)
            ? QPalette::HighlightedText
            : QPalette::WindowText;
    auto text = [&](const QString &t) {
        style->drawItemText(
            painter, QRect(textRect.left(), option.rect.top(), option.rect.width(), option.rect.height()),
            Qt::AlignLeft | Qt::AlignVCenter, option.palette, true, t, role);
    };
    auto checkBox = [&](bool on, const QString &label) {
        QStyleOptionButton box;
        box.rect = option.rect;
        box.state = option.state | (on ? QStyle::State_On : QStyle::State_Off);
        box.palette = option.palette;
        if (option.state & QStyle::State_Selected)
            box.palette.setColor(QPalette::ButtonText, option.palette.color(QPalette::HighlightedText));
        box.fontMetrics = option.fontMetrics;
        box.text = label;
        style->drawControl(QStyle::CE_CheckBox, &box, painter, option.widget);
    };
    if (isFlagsRow(index)) {
        text(hex(quint64(uint(v.toInt()))));
        return;
    }
    // The check mark is worked out from the parent's mask, not from Role + 3, so it follows the
    // mask the flags row holds.
    if (isFlagKeyRow(index)) {
        const quint64 k = v.toULongLong();
        const quint64 f = index.parent().sibling(index.parent().row(), 0).data(Role).toULongLong();
        checkBox(keySet(k, f), hex(k));
        return;
    }
    if (v.canConvert<PropertyValuePair>() && v.userType() == qMetaTypeId<PropertyValuePair>()) {
        const PropertyValuePair pair = v.value<PropertyValuePair>();
        if (!pair.first.isEnumType())
            return;
        const QMetaEnum e = pair.first.enumerator();
        // With several keys of one value the first is shown; a value that no key has leaves the
        // cell blank.
        for (int i = 0; i < e.keyCount(); ++i)
            if (e.value(i) == pair.second.toInt()) {
                text(QString::fromLatin1(e.key(i)) + QStringLiteral(" (") + hex(quint64(uint(e.value(i))))
                     + QLatin1Char(')'));
                return;
            }
        return;
    }
    switch (v.userType()) {
    case QMetaType::Bool:
        checkBox(v.toBool(), QString());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        text(v.toString());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        text(QString::number(v.toDouble(), 'f', 3));
        break;
    case QMetaType::QRect:
        text(rectString(v.toRect()));
        break;
    case QMetaType::QRectF:
        text(rectString(v.toRectF()));
        break;
    case QMetaType::QPoint:
        text(QStringLiteral("%1 x %2").arg(v.toPoint().x()).arg(v.toPoint().y()));
        break;
    case QMetaType::QPointF:
        text(QStringLiteral("%1 x %2").arg(v.toPointF().x(), 0, 'g', 6).arg(v.toPointF().y(), 0, 'g', 6));
        break;
    case QMetaType::QColor: {
        const QRect swatch = option.rect.adjusted(3, 3, -3, -3);
        // The checker goes under the colour, so a partly transparent colour lets it show through.
        painter->fillRect(swatch, m_checker);
        painter->fillRect(swatch, v.value<QColor>());
        break;
    }
    default:
        text(v.toString());
        break;
    }
}

// ---- PropertyEditor -----------------------------------------------------------

PropertyEditor::PropertyEditor(QWidget *parent)
    : QTreeWidget(parent)
{
    qRegisterMetaType<PropertyValuePair>("PropertyValuePair");
    configTree();
    connect(this, &QTreeWidget::itemClicked, this, &PropertyEditor::itemClicked);
    connect(this, &QTreeWidget::itemChanged, this, &PropertyEditor::itemChanged);
}

PropertyEditor::~PropertyEditor() = default;

void PropertyEditor::setObject(QObject *o)
{
    m_object = o;
    rebuild();
}

// Runs at construction, on each rebuild and on a language change, so the header labels are
// translated anew. Each run also installs a fresh delegate.
void PropertyEditor::configTree()
{
    setColumnCount(2);
    setRootIsDecorated(false);
    setColumnWidth(0, 170);
    setColumnWidth(1, 10);
    header()->setStretchLastSection(true);
    setHeaderLabels({tr("Property"), tr("Value")});
    setAlternatingRowColors(true);
    // The delegate it replaces goes once its editors are gone.
    Delegate *old = m_delegate;
    m_delegate = new Delegate(this);
    setItemDelegateForColumn(1, m_delegate);
    if (old)
        old->deleteLater();
}

void PropertyEditor::rebuild()
{
    // Filling the tree raises itemChanged, which would write to the object if active were still
    // true.
    active = false;
    clear();
    configTree();
    m_properties.clear();
    // Without an object the tree stays empty and active stays false.
    if (!m_object)
        return;
    QList<const QMetaObject *> classes;
    // superClass climbs from the object's own class to the base, so prepending puts the base
    // class's group at the top.
    for (const QMetaObject *mo = m_object->metaObject(); mo; mo = mo->superClass())
        classes.prepend(mo);
    m_headerFont = font();
    m_headerFont.setWeight(75);
    int hue = 0;
    for (const QMetaObject *mo : qAsConst(classes)) {
        auto *group = new QTreeWidgetItem(this);
        group->setText(0, QString::fromLatin1(mo->className()));
        group->setFont(0, m_headerFont);
        for (int c = 0; c < 2; ++c) {
            group->setBackground(c, Qt::darkGray);
            group->setForeground(c, Qt::white);
        }
        group->setFirstColumnSpanned(true);
        group->setExpanded(true);
        // propertyOffset skips the inherited properties, which are listed in the group of the
        // class that declares them.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            m_properties.append(p);
            QVariant value = p.read(m_object);
            auto *row = new QTreeWidgetItem();
            row->setSizeHint(1, QSize(20, 20));
            // Neighbouring rows alternate between two shades, while the hue changes with the class
            // and comes round again after six.
            const QColor colour = QColor::fromHsv(hue, 60, i % 2 ? 255 : 235, 255);
            row->setBackground(0, colour);
            row->setBackground(1, colour);
            row->setText(0, QString::fromLatin1(p.name()));
            // Tested before isEnumType, which is true for flags too; in the other order a flags
            // property would get a combo box with a single choice.
            if (p.isFlagType()) {
                const QMetaEnum e = p.enumerator();
                // The step through uint keeps a top bit from spreading: 0x80000000 stays that
                // value instead of gaining 32 more set bits.
                const quint64 flags = quint64(uint(value.toInt()));
                for (int j = 0; j < e.keyCount(); ++j) {
                    auto *key = new QTreeWidgetItem(row);
                    key->setText(0, QString::fromLatin1(e.key(j)));
                    const quint64 k = quint64(uint(e.value(j)));
                    key->setData(1, Role, QVariant(qulonglong(k)));
                    key->setData(1, Role + 1, QString::fromLatin1(FlagMarker));
                    key->setData(1, Role + 2, QVariant(qulonglong(flags)));
                    key->setData(1, Role + 3, Delegate::keySet(k, flags));
                    key->setSizeHint(1, QSize(20, 20));
                    // The + 1 gives the first key the other shade than its flags row: for i = 1
                    // the row has 255 and key 0 has 235.
                    const QColor keyColour = QColor::fromHsv(hue, 60, (j + i + 1) % 2 ? 255 : 235, 255);
                    key->setBackground(0, keyColour);
                    key->setBackground(1, keyColour);
                }
                value = QVariant(qulonglong(flags));
                row->setData(0, Role, value);
                row->setData(1, Role + 2, QString::fromLatin1(FlagsMarker));
                row->setData(0, Role + 1, QVariant::fromValue(p));
            } else if (p.isEnumType()) {
                value = QVariant::fromValue(PropertyValuePair(p, value));
            }
            row->setData(1, Role, value);
            group->addChild(row);
        }
        hue = (hue + 60) % 360;
    }
    active = true;
}

void PropertyEditor::itemClicked(QTreeWidgetItem *item, int column)
{
    // A click on the name takes the editable flag away; a click on the value sets it and opens the
    // editor at once.
    if (column == 0) {
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        return;
    }
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    editItem(item, 1);
}

void PropertyEditor::itemChanged(QTreeWidgetItem *item, int column)
{
    // Key rows are passed over because changedFlag writes the whole mask to the flags row, and
    // that change alone goes to the object.
    if (!active || column != 1 || !m_object
        || item->data(1, Role + 1).toString() == QLatin1String(FlagMarker))
        return;
    QVariant value = item->data(1, Role);
    // An enumeration cell holds the property together with its value; only the value is written.
    if (value.userType() == qMetaTypeId<PropertyValuePair>())
        value = value.value<PropertyValuePair>().second;
    // The name in column 0 is the link to the property, so that text must stay the exact property
    // name.
    const QByteArray name = item->text(0).toLatin1();
    const int at = m_object->metaObject()->indexOfProperty(name.constData());
    if (at < 0)
        return;
    const QMetaProperty p = m_object->metaObject()->property(at);
    // Enumerations and flags take their value as an int.
    if (p.isEnumType())
        value = QVariant(int(value.toLongLong()));
    // A read-only property or a value that cannot be converted makes write return false.
    if (p.write(m_object, value))
        return;
    // Refused: the row shows what the object still holds.
    qDebug().noquote() << "[PropertyEditor::itemChanged]" << name << "refused the value";
    // Without this the setData below would come back into this method and write the held value
    // again.
    active = false;
    QVariant held = p.read(m_object);
    if (p.isFlagType())
        held = QVariant(qulonglong(uint(held.toInt())));
    else if (p.isEnumType())
        held = QVariant::fromValue(PropertyValuePair(p, held));
    item->setData(1, Role, held);
    // The key rows take their mask from column 0, so it is restored along with the value.
    if (p.isFlagType())
        item->setData(0, Role, held);
    active = true;
}

void PropertyEditor::changeEvent(QEvent *event)
{
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        configTree();
}
