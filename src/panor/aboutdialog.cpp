/*
 * Shows a bold title with the program version above two two-column tables, one for components and
 * one for build values. The constructor lays everything out once and ends with refresh(), which
 * empties both tables and fills them from whatever TQAboutTable returns at that moment, so it can
 * be called again at any time.
 */
#include "aboutdialog.h"

#include <shared/tqbase.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidget *makeTable(const QString &first, const QString &second)
{
    auto *table = new QTreeWidget;
    table->setRootIsDecorated(false);
    table->setColumnCount(2);
    table->setHeaderLabels({first, second});
    table->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return table;
}

// clear() deletes the old items, so a second fill does not add duplicates; the table owns the new
// ones.
void fill(QTreeWidget *table, const QList<TQAboutTable::Row> &rows)
{
    table->clear();
    for (const TQAboutTable::Row &row : rows)
        table->addTopLevelItem(new QTreeWidgetItem({row.first, row.second}));
}

}  // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("About TQL Panor"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(tr("TQL Panor %1").arg(QLatin1String(TQLVersionText)));
    title->setStyleSheet(QStringLiteral("font:bold"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_versions = makeTable(tr("Component"), tr("Version"));
    m_build = makeTable(tr("Build"), tr("Value"));
    layout->addWidget(m_versions);
    layout->addWidget(m_build);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role. Hiding keeps the dialog and its tables for the next
    // show.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
    refresh();
}

void AboutDialog::refresh()
{
    fill(m_versions, TQAboutTable::versions());
    fill(m_build, TQAboutTable::buildInfo());
}
