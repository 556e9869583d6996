#pragma once
// The program's about window: the versions of its components and the facts
// of its build, as two lists of (label, text) rows that the program fills
// at start. The rows live for the whole process and may be added from any
// thread (one lock guards them); the window itself is made on the GUI
// thread by the first show(), refreshed by every later one, and goes with
// the application object (or when the user closes it).

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <kel/kel_export.h>

class QTreeWidget;

class KEL_EXPORT AboutWindow : public QDialog
{
    Q_OBJECT

public:
    using Row = QPair<QString, QString>;

    // Adds a row; a label given again keeps its place and takes the text.
    static void addVersion(const QString &label, const QString &text);
    static void addBuildInfo(const QString &label, const QString &text);
    static QList<Row> versions();
    static QList<Row> buildInfo();

    // Shows the window (made on first use) with the rows as they are now.
    static void show();
    // The window while it exists, for tests and for a parent's focus.
    static AboutWindow *window();

    ~AboutWindow() override;
    void refresh();

private:
    AboutWindow();

    QTreeWidget *m_versions;
    QTreeWidget *m_build;
};
