#pragma once
// Stand-ins for widget classes that panel forms name but whose libraries are
// not in this build: the toolkit's searching combo box and IP address edit.
// Each one carries the exact class name (the widget mirror matches classes
// by name), the constructor the form loader calls and the properties and
// signals the mirror synchronises, and nothing more. The form loader makes
// a stand-in only for a class that no library put into the widget-class
// registry, so a library that registers the real class takes its place.

#include <kel/widgetregistry.h>
#include <ui_tools/tql_ui_tools_export.h>

#include <QComboBox>
#include <QLineEdit>
#include <QVector>

// The stand-ins as widget-class records (class name and the constructor
// arguments the form loader passes), in the order of the loader's table.
TQL_UI_TOOLS_EXPORT QVector<KEL::WidgetClassInfo> toolkitStandIns();

class TQL_UI_TOOLS_EXPORT EComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit EComboBox(QWidget *parent = nullptr);
};

class TQL_UI_TOOLS_EXPORT QIPEdit : public QLineEdit
{
    Q_OBJECT
public:
    QIPEdit(QWidget *parent, const QString &text);
};
