/*
 * Moves the state of registered widgets to and from a SessionManager file. The public add methods
 * tag each widget with its Kind, and load() and save() switch on that tag to choose which property
 * to set or read. Both find a value through key(), so a widget must carry the same object name
 * when it is saved and when it is loaded.
 */
#include "widgetsession.h"

#include <kel/sessionmanager.h>

#include <QAbstractButton>
#include <QDebug>
#include <QStackedWidget>
#include <QTabWidget>

WidgetSession::WidgetSession(const QString &fileName)
    : m_fileName(fileName)
{}

void WidgetSession::add(Kind kind, QWidget *widget)
{
    // The object name is the widget's part of the key; nameless widgets of one kind would all
    // share one value.
    if (!widget || widget->objectName().isEmpty()) {
        qDebug("[WidgetSession::add] a widget without a name is not kept");
        return;
    }
    m_entries.append({kind, widget});
}

void WidgetSession::addWindow(QWidget *window)
{
    add(Window, window);
}

void WidgetSession::addCheckable(QAbstractButton *button)
{
    add(Checkable, button);
}

void WidgetSession::addTabs(QTabWidget *tabs)
{
    add(Tabs, tabs);
}

void WidgetSession::addPages(QStackedWidget *pages)
{
    add(Pages, pages);
}

void WidgetSession::clear()
{
    m_entries.clear();
}

QString WidgetSession::key(const Entry &entry)
{
    // Indexed by Kind, so the order must follow the enum. A tab widget named "tabsMain" gets the
    // key "tab/tabsMain". Changing a word here cuts off the values already saved under it.
    static const char *const kinds[] = {"window", "checked", "tab", "page"};
    return QLatin1String(kinds[entry.kind]) + QLatin1Char('/') + entry.widget->objectName();
}

void WidgetSession::load()
{
    SessionManager file(m_fileName);
    if (!file.load())
        return;
    for (const Entry &entry : qAsConst(m_entries)) {
        if (!entry.widget)
            continue;
        const QVariant value = file.value(key(entry));
        // Nothing stored for this widget yet: it keeps its present state.
        if (!value.isValid())
            continue;
        switch (entry.kind) {
        case Window:
            entry.widget->restoreGeometry(value.toByteArray());
            break;
        case Checkable:
            // The cast holds because addCheckable() alone registers this kind; the same goes for
            // tabs and pages below.
            static_cast<QAbstractButton *>(entry.widget.data())->setChecked(value.toBool());
            break;
        case Tabs: {
            auto *tabs = static_cast<QTabWidget *>(entry.widget.data());
            const int index = value.toInt();
            // The file may come from a run with more tabs, or hold the -1 of an empty tab widget;
            // such an index leaves the current tab alone.
            if (index >= 0 && index < tabs->count())
                tabs->setCurrentIndex(index);
            break;
        }
        case Pages: {
            auto *pages = static_cast<QStackedWidget *>(entry.widget.data());
            const int index = value.toInt();
            if (index >= 0 && index < pages->count())
                pages->setCurrentIndex(index);
            break;
        }
        }
    }
}

bool WidgetSession::save()
{
    if (m_fileName.isEmpty())
        return false;
    SessionManager file(m_fileName);
    file.load();  // keep what other sessions put there
    for (const Entry &entry : qAsConst(m_entries)) {
        if (!entry.widget)
            continue;
        QVariant value;
        switch (entry.kind) {
        case Window:
            value = entry.widget->saveGeometry();
            break;
        case Checkable:
            value = static_cast<QAbstractButton *>(entry.widget.data())->isChecked();
            break;
        case Tabs:
            value = static_cast<QTabWidget *>(entry.widget.data())->currentIndex();
            break;
        case Pages:
            value = static_cast<QStackedWidget *>(entry.widget.data())->currentIndex();
            break;
        }
        file.setValue(key(entry), value);
    }
    if (!file.save()) {
        qWarning().noquote() << "[WidgetSession::save] Error: can`t write" << m_fileName;
        return false;
    }
    return true;
}
