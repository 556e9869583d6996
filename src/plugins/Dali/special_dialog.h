#pragma once
// "Special commands", for a fresh installation: the randomized binary
// search of IEC 62386-102 gives the ballasts that answer it consecutive
// short addresses from a start address on, and "Broadcast address set"
// gives every ballast on the bus one short address.
//
// The search runs on the GUI thread and keeps the window responsive by
// processing events after each ballast found and on every progress step,
// so "Stop" arrives re-entrantly. It ends when no ballast is left, on
// Stop, after short address 63 and when one ballast keeps refusing its
// address; the result box says which. The window's endless blink stays
// off the bus meanwhile.

#include "ui_special_dialog.h"

#include <QDialog>

class DALIDesigner;

class DALISpecialDialog : public QDialog, public Ui::DALISpecialDialog
{
    Q_OBJECT

public:
    // Verifications one ballast may fail in a row before the search gives
    // up on the run.
    static constexpr int MaxFailedVerifications = 10;

    explicit DALISpecialDialog(QWidget *parent = nullptr);

    DALIDesigner *designer = nullptr;  // the window, set by it; not owned
    bool running = false;

private slots:
    void SPProgress(int value);
    void on_buttonSPRun_clicked();
    void on_buttonBroadcastAddress_clicked();

private:
    void pause() const;
};
