#pragma once
// Stand-ins for widget classes that panel forms name but whose libraries are
// not in this build: the toolkit's searching combo box and IP address edit,
// and the touch widgets.
// Each one carries the exact class name (the widget mirror matches classes
// by name), the constructor the form loader calls and the properties and
// signals the mirror synchronises, and nothing more. The form loader makes
// a stand-in only for a class that no library put into the widget-class
// registry, so a library that registers the real class takes its place.

#include <kel/widgetregistry.h>
#include <ui_tools/tql_ui_tools_export.h>

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>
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

class TQL_UI_TOOLS_EXPORT TouchButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TouchButton(QWidget *parent = nullptr);
};

// A row or column of touch buttons; clicked(int) gives the button's index.
class TQL_UI_TOOLS_EXPORT TouchButtFrame : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int currentButton READ currentButton WRITE setCurrentButton)
public:
    TouchButtFrame(QWidget *parent, Qt::Orientation orientation);
    int currentButton() const { return m_currentButton; }
    void setCurrentButton(int index) { m_currentButton = index; }
signals:
    void clicked(int index);

private:
    int m_currentButton = -1;
};

class TQL_UI_TOOLS_EXPORT TouchSlider : public QGroupBox
{
    Q_OBJECT
public:
    explicit TouchSlider(QWidget *parent = nullptr);
};
