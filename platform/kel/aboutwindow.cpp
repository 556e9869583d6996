/*
 * Keeps two process-wide lists of label and text rows and shows them in a dialog of which at most
 * one exists. Rows go through putRow() into a shared store under its lock. show() makes the dialog
 * when there is none, then refresh() copies the lists out and fills the two tables. The dialog
 * deletes itself on closing, and the QPointer in instance() then turns null, so the next show()
 * builds a new one.
 */
#include "aboutwindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

struct Rows
{
    QMutex lock;
    QList<AboutWindow::Row> versions;
    QList<AboutWindow::Row> buildInfo;
};

Rows &rows()
{
    // A local static is built at the first call, so rows can be added even while other static
    // objects are still being constructed.
    static Rows all;
    return all;
}

// The caller must hold the lock, since the list is searched and changed here.
void putRow(QList<AboutWindow::Row> &list, const QString &label, const QString &text)
{
    for (AboutWindow::Row &row : list) {
        if (row.first == label) {
            row.second = text;
            return;
        }
    }
    list.append({label, text});
}

QPointer<AboutWindow> &instance()
{
    static QPointer<AboutWindow> window;
    return window;
}

// Widgets must go before the application object does.
void deleteWindow()
{
    // After the user has closed the window the pointer is null, and the delete does nothing.
    delete instance().data();
}

QTreeWidget *makeTable(const QString &first, const QString &second)
{
    auto *table = new QTreeWidget;
    table->setRootIsDecorated(false);
    table->setColumnCount(2);
    table->setHeaderLabels({first, second});
    table->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return table;
}

void fill(QTreeWidget *table, const QList<AboutWindow::Row> &list)
{
    // clear() deletes the old items, so a repeated refresh does not double the rows.
    table->clear();
    for (const AboutWindow::Row &row : list)
        table->addTopLevelItem(new QTreeWidgetItem({row.first, row.second}));
}

}  // namespace

void AboutWindow::addVersion(const QString &label, const QString &text)
{
    QMutexLocker locker(&rows().lock);
    putRow(rows().versions, label, text);
}

void AboutWindow::addBuildInfo(const QString &label, const QString &text)
{
    QMutexLocker locker(&rows().lock);
    putRow(rows().buildInfo, label, text);
}

QList<AboutWindow::Row> AboutWindow::versions()
{
    QMutexLocker locker(&rows().lock);
    return rows().versions;
}

QList<AboutWindow::Row> AboutWindow::buildInfo()
{
    QMutexLocker locker(&rows().lock);
    return rows().buildInfo;
}

AboutWindow *AboutWindow::window()
{
    return instance();
}

void AboutWindow::show()
{
    QPointer<AboutWindow> &window = instance();
    if (!window) {
        // The window can be made many times in one run, but the clean-up routine is registered
        // once.
        static bool routineAdded = false;
        if (!routineAdded) {
            qAddPostRoutine(deleteWindow);
            routineAdded = true;
        }
        window = new AboutWindow;
    }
    window->refresh();
    // The qualified name is needed: a plain show() would find the static one and recurse.
    window->QDialog::show();
    window->raise();
    window->activateWindow();
}

AboutWindow::AboutWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AboutWindow"));
    const QString name = QApplication::applicationDisplayName();
    setWindowTitle(tr("About %1").arg(name));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(name);
    title->setStyleSheet(QStringLiteral("font:bold"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_versions = makeTable(tr("Component"), tr("Version"));
    m_build = makeTable(tr("Build"), tr("Value"));
    layout->addWidget(m_versions);
    layout->addWidget(m_build);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::refresh()
{
    // versions() and buildInfo() return copies, so no lock is held while the widgets are built.
    fill(m_versions, versions());
    fill(m_build, buildInfo());
}
