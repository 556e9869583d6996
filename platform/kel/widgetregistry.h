#pragma once
// The widget classes that forms may name, by class name: each widget library
// puts its own table here, the form loader creates what it finds here, and a
// library's Qt Designer collection lists the same records.
//
// Threads: a library may register from any thread (at program start, or when
// a plug-in is loaded); lookups and creation come from the GUI thread. One
// read-write lock guards the table; factories run outside it, so a factory
// may itself look up or register classes. The registry owns its records;
// what a factory creates belongs to the caller and the widget's parent.
// instance() lives until the program ends.

#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVector>
#include <kel/kel_export.h>

class QWidget;

namespace KEL {

using WidgetFactory = QWidget *(*)(QWidget *parent);

// The factory of a class whose constructor takes the parent alone.
template <class W>
QWidget *newWidget(QWidget *parent)
{
    return new W(parent);
}

// One widget class as forms and Qt Designer know it.
struct WidgetClassInfo
{
    WidgetClassInfo() = default;
    // The record that forms need; Qt Designer's fields are set one by one.
    WidgetClassInfo(const QString &className, WidgetFactory create)
        : className(className)
        , create(create)
    {}

    QString className;  // as a form names it, case-sensitive
    WidgetFactory create = nullptr;
    QString group;     // Qt Designer's widget box group
    QString iconPath;  // resource path of the widget box icon; empty for none
    QString toolTip;
    QString whatsThis;
    QString includeFile;  // rooted header that declares the class, e.g. "kel/clineedit.h"
    QString domXml;       // Qt Designer's template of a new widget
    bool container = false;
};

// Qt Designer's template of one widget without properties or children:
// the widget element with its class and default object name, each tag
// ending in a line feed.
KEL_EXPORT QString widgetDomXml(const QString &className, const QString &objectName);

class KEL_EXPORT WidgetRegistry
{
public:
    // An empty registry, for a table of one's own.
    WidgetRegistry();
    WidgetRegistry(const WidgetRegistry &) = delete;
    WidgetRegistry &operator=(const WidgetRegistry &) = delete;

    // The process's registry, which forms are built from; it starts with
    // the toolkit's own widget classes (its input, display and editor
    // widgets, the plot, and the application classes EMainWindow,
    // HistoryView and LogView).
    static WidgetRegistry *instance();

    // Adds a class. A record without class name or factory is refused, and
    // so is a name that is taken: the first registration stays, so a
    // library cannot change a class that forms are already built with.
    // Both are logged; false then.
    bool registerClass(const WidgetClassInfo &info);
    // Adds the records in table order; returns how many were added.
    int registerClasses(const QVector<WidgetClassInfo> &table);

    bool contains(const QString &className) const;
    // The record of the class; one with an empty class name when unknown.
    WidgetClassInfo classInfo(const QString &className) const;
    // Every record / class name, in registration order.
    QVector<WidgetClassInfo> classes() const;
    QStringList classNames() const;

    // A new widget of a registered class under parent; null when the class
    // is not registered or its factory gives none.
    QWidget *create(const QString &className, QWidget *parent = nullptr) const;

private:
    mutable QReadWriteLock m_lock;
    QVector<WidgetClassInfo> m_classes;  // registration order
    QHash<QString, int> m_index;         // class name -> position in m_classes
};

}  // namespace KEL
