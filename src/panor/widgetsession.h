#pragma once
// The window state of the panel kept between runs, by object name: a
// window's geometry, a checkable button's state, a tab widget's current tab,
// a stacked widget's current page. The values live in a SessionManager file;
// several sessions may share one file (the program keeps the window and its
// switch, the window keeps the form's tabs and pages), because each one
// writes only its own entries into what the file holds.
//
// Widgets are watched, not owned: a widget deleted since it was registered
// is skipped.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QStackedWidget;
class QTabWidget;

class WidgetSession
{
public:
    explicit WidgetSession(const QString &fileName = QString());

    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }

    void addWindow(QWidget *window);
    void addCheckable(QAbstractButton *button);
    void addTabs(QTabWidget *tabs);
    void addPages(QStackedWidget *pages);
    // Forgets the registered widgets (the file keeps their values).
    void clear();
    int count() const { return m_entries.size(); }

    // Gives the registered widgets the values the file holds for them.
    void load();
    // Writes the registered widgets' values into the file.
    bool save();

private:
    enum Kind { Window, Checkable, Tabs, Pages };
    struct Entry
    {
        Kind kind;
        QPointer<QWidget> widget;
    };
    static QString key(const Entry &entry);
    void add(Kind kind, QWidget *widget);

    QString m_fileName;
    QList<Entry> m_entries;
};
