#pragma once
// The panel's about window: the component versions and build facts that the
// program recorded at start (TQAboutTable).

#include <QDialog>

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // Fills the tables again from TQAboutTable.
    void refresh();

private:
    class QTreeWidget *m_versions;
    class QTreeWidget *m_build;
};
