/*
 * Holds widget classes as records in a vector, with a hash from class name to position, and builds
 * widgets by calling the factory stored in a record. Records come in through registerClass, which
 * registerClasses calls for each row of a table; instance fills the process's registry with the
 * toolkit table on first use. Lookups take the read lock and hand out copies, so no caller keeps a
 * reference into the vector while another thread appends to it. Records are not removed once
 * added, which keeps the stored positions valid.
 */
#include "widgetregistry.h"

#include "clineedit.h"
#include "colorbutton.h"
#include "ecombobox.h"
#include "emainwindow.h"
#include "evalspinbox.h"
#include "graphic.h"
#include "historyview.h"
#include "iconedlabel.h"
#include "image_view.h"
#include "logview.h"
#include "qcodeedit.h"
#include "qipedit.h"
#include "qnbconfigwidget.h"
#include "qpointedit.h"
#include "qrectedit.h"
#include "spinslider.h"

#include <QDebug>
#include <QReadLocker>
#include <QWriteLocker>

namespace KEL {

namespace {

// A toolkit record; its tool tip is its what's-this too.
WidgetClassInfo toolkitWidget(const char *className, WidgetFactory create, const char *group,
                              const char *icon, const char *toolTip, const char *header,
                              const char *objectName)
{
    WidgetClassInfo info(QLatin1String(className), create);
    info.group = QLatin1String(group);
    info.iconPath = QLatin1String(icon);
    info.toolTip = QLatin1String(toolTip);
    info.whatsThis = info.toolTip;
    info.includeFile = QLatin1String(header);
    // Built from the record's own class name, so the template names the class under which the
    // registry finds the record.
    info.domXml = widgetDomXml(info.className, QLatin1String(objectName));
    return info;
}

// A container of the application classes: Designer lets widgets be
// dropped into it.
WidgetClassInfo containerWidget(const char *className, WidgetFactory create, const char *group,
                                const char *icon, const char *header, const char *objectName)
{
    WidgetClassInfo info = toolkitWidget(className, create, group, icon, "", header, objectName);
    info.container = true;
    return info;
}

// The toolkit's own widget classes, as its Qt Designer collections list
// them: the widgets, the plot, the application classes.
QVector<WidgetClassInfo> toolkitClasses()
{
    // Row order is registration order, and so the order in which classes() and classNames() list
    // them. Two rows use lambdas because newWidget passes the parent alone; they capture nothing
    // and return QWidget *, which lets them convert to the plain function pointer WidgetFactory.
    return {
        toolkitWidget("SpinSlider", newWidget<SpinSlider>, "Input Widgets", ":/icons/spinslider.png",
                      "Spin with Slider", "kel/spinslider.h", "spinSlider"),
        toolkitWidget("ColorButton", newWidget<ColorButton>, "Buttons", ":/icons/colorbutton.png",
                      "Color Button", "kel/colorbutton.h", "colorButton"),
        toolkitWidget("CLineEdit", newWidget<CLineEdit>, "Input Widgets", ":/icons/clineedit.png",
                      "Clearable Line Edit", "kel/clineedit.h", "lineEdit"),
        toolkitWidget(
            "QIPEdit", [](QWidget *parent) -> QWidget * { return new QIPEdit(parent, QString()); },
            "Input Widgets", "", "IP Edit", "kel/qipedit.h", "ipEdit"),
        toolkitWidget("QPointEdit", newWidget<QPointEdit>, "Input Widgets", "", "Point Edit",
                      "kel/qpointedit.h", "pointEdit"),
        toolkitWidget("QRectEdit", newWidget<QRectEdit>, "Input Widgets", "", "Rect Edit", "kel/qrectedit.h",
                      "rectEdit"),
        toolkitWidget("EComboBox", newWidget<EComboBox>, "Input Widgets", ":/icons/ecombobox.png",
                      "Combo Box with Search", "kel/ecombobox.h", "comboBox"),
        toolkitWidget("IconedLabel", newWidget<IconedLabel>, "Display Widgets", "", "Label with Icon",
                      "kel/iconedlabel.h", "iconedLabel"),
        toolkitWidget("QCodeEdit", newWidget<QCodeEdit>, "Input Widgets", ":/icons/qcodeedit.png",
                      "QCodeEdit", "kel/qcodeedit.h", "codeEdit"),
        toolkitWidget(
            "QNBConfigWidget",
            [](QWidget *parent) -> QWidget * { return new QNBConfigWidget(parent, nullptr, true); },
            "Editor Widgets", "", "", "kel/qnbconfigwidget.h", "nbConfigWidget"),
        toolkitWidget("EvalSpinBox", newWidget<EvalSpinBox>, "Input Widgets", ":/icons/evalspinbox.png",
                      "Evaluation double SpinBox", "kel/evalspinbox.h", "evalSpin"),
        toolkitWidget("ImageView", newWidget<ImageView>, "Display Widgets", ":/icons/view-preview.png",
                      "Image viewer", "kel/image_view.h", "imageView"),
        toolkitWidget("Graphic", newWidget<Graphic>, "Display Widgets", ":/icons/graphic.png", "",
                      "kel/graphic.h", "graphic"),
        containerWidget("EMainWindow", newWidget<EMainWindow>, "Containers", "", "kel/emainwindow.h",
                        "mainWindow"),
        containerWidget("HistoryView", newWidget<HistoryView>, "Display Widgets", ":/icons/historyview.png",
                        "kel/historyview.h", "historyView"),
        containerWidget("LogView", newWidget<LogView>, "Display Widgets", ":/icons/logview.png",
                        "kel/logview.h", "logView"),
    };
}

}  // namespace

QString widgetDomXml(const QString &className, const QString &objectName)
{
    // The two-argument arg fills both places in one pass, so a %2 inside the class name would stay
    // as it is; chained calls would replace it.
    return QStringLiteral("<widget class=\"%1\" name=\"%2\">\n</widget>\n").arg(className, objectName);
}

WidgetRegistry::WidgetRegistry() = default;

WidgetRegistry *WidgetRegistry::instance()
{
    // Initialising a local static is thread-safe, so concurrent first calls get the same filled
    // registry. The table goes in through created, since calling instance() here would enter the
    // initialisation again. The object is not deleted, so it stays usable while other statics are
    // destroyed at exit.
    static WidgetRegistry *registry = [] {
        auto *created = new WidgetRegistry;
        created->registerClasses(toolkitClasses());
        return created;
    }();
    return registry;
}

bool WidgetRegistry::registerClass(const WidgetClassInfo &info)
{
    if (info.className.isEmpty() || !info.create) {
        qWarning().noquote()
            << "[KEL::WidgetRegistry::registerClass] Error: a widget class needs a name and a"
            << "factory; refused" << (info.className.isEmpty() ? "(no name)" : info.className);
        return false;
    }
    // The name check and both insertions stay under one write lock; with separate locks two
    // threads could both find the name free and add it twice.
    QWriteLocker locker(&m_lock);
    if (m_index.contains(info.className)) {
        // Released before logging, so a message handler that uses this registry does not block on
        // the lock.
        locker.unlock();
        qWarning().noquote() << "[KEL::WidgetRegistry::registerClass] Warning: widget class" << info.className
                             << "is registered already; the first registration stays";
        return false;
    }
    // The size before the append is the new record's position: 0 for the first, 1 for the next.
    // With these two lines swapped the index would point one past the record.
    m_index.insert(info.className, m_classes.size());
    m_classes.append(info);
    return true;
}

int WidgetRegistry::registerClasses(const QVector<WidgetClassInfo> &table)
{
    int added = 0;
    // A refused record does not stop the rest: three new records of which two share a name give 2.
    // The lock is taken per record, so other threads may see a partly added table.
    for (const WidgetClassInfo &info : table) {
        if (registerClass(info))
            ++added;
    }
    return added;
}

bool WidgetRegistry::contains(const QString &className) const
{
    QReadLocker locker(&m_lock);
    return m_index.contains(className);
}

WidgetClassInfo WidgetRegistry::classInfo(const QString &className) const
{
    QReadLocker locker(&m_lock);
    const auto found = m_index.constFind(className);
    return found == m_index.cend() ? WidgetClassInfo() : m_classes.at(found.value());
}

QVector<WidgetClassInfo> WidgetRegistry::classes() const
{
    QReadLocker locker(&m_lock);
    // The copy shares its data until m_classes changes; a later registration then detaches
    // m_classes and leaves this snapshot as it was.
    return m_classes;
}

QStringList WidgetRegistry::classNames() const
{
    QReadLocker locker(&m_lock);
    QStringList names;
    names.reserve(m_classes.size());
    for (const WidgetClassInfo &info : m_classes)
        names << info.className;
    return names;
}

QWidget *WidgetRegistry::create(const QString &className, QWidget *parent) const
{
    WidgetFactory factory = nullptr;
    {
        // Just the factory pointer is taken out under the lock. The lock is not recursive, so a
        // factory that registers a class would wait for ever for the write lock if this read lock
        // were still held.
        QReadLocker locker(&m_lock);
        const auto found = m_index.constFind(className);
        if (found == m_index.cend())
            return nullptr;
        factory = m_classes.at(found.value()).create;
    }
    QWidget *widget = factory(parent);
    if (!widget)
        qWarning().noquote() << "[KEL::WidgetRegistry::create] Error: the factory of" << className
                             << "made no widget";
    return widget;
}

}  // namespace KEL
