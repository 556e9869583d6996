#pragma once
// The list of the plug-ins the designer core has loaded (name, version,
// kind, library, description), refreshed whenever it is shown and whenever
// the core reports reloaded plug-ins, with a button that reloads them all.

#include "ui_plugins_window.h"

#include <QDialog>

class TQDesignerPlugins : public QDialog, public Ui::TQDesignerPlugins
{
    Q_OBJECT

public:
    explicit TQDesignerPlugins(QWidget *parent = nullptr);

public slots:
    void updateList();

protected:
    void showEvent(QShowEvent *event) override;
};
