/*
 * Gives short addresses to ballasts found by their random addresses, and sends one address to all
 * of them. A run opens the addressing state, then repeats search, program, verify and withdraw
 * until one of its exits, which all lead to the same closing steps. The Start button's slot is
 * also its Stop: a nested call clears the flag that the outer loop tests.
 */
#include "special_dialog.h"

#include "ballast_collection.h"
#include "dalidesigner.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <algorithm>

using Driver = DALIRS485Driver;

DALISpecialDialog::DALISpecialDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(&DALICore::instance()->logic, SIGNAL(searchAddrProgress(int)), this, SLOT(SPProgress(int)));
}

void DALISpecialDialog::pause() const
{
    // The lower bound matters: a negative delay cast to ulong would become an enormous sleep.
    QThread::msleep(
        ulong(std::clamp(DALICore::instance()->driver.writeDelayMs.load(), 0, DALIRS485Logic::MaxPauseMs)));
}

void DALISpecialDialog::SPProgress(int value)
{
    progressSPSearch->setValue(value);
    QCoreApplication::processEvents();
}

void DALISpecialDialog::on_buttonSPRun_clicked()
{
    DALICore *core = DALICore::instance();
    if (running) {
        // Pressed while the run below processes events: it ends at its
        // next check.
        buttonSPRun->setText(tr("Start"));
        running = false;
        // The running flag is tested between ballasts; this one ends the search step in progress.
        core->logic.stopSearch = true;
        return;
    }
    Driver &driver = core->driver;
    DALIRS485Logic &logic = core->logic;

    spinStartAddress->setEnabled(false);
    buttonSPRun->setText(tr("Stop"));
    if (designer)
        designer->busIdle = false;
    running = true;
    // A previous Stop leaves this set, which would end the new search at once.
    logic.stopSearch = false;

    driver.DALIsendSpecialComand(Driver::Terminate, 0);
    pause();
    // Must precede Randomise, which ballasts obey only in the addressing state this opens.
    driver.DALIsendSpecialComand(Driver::Initialise, 0);
    pause();
    driver.DALIsendSpecialComand(Driver::Randomise, 0);
    pause();

    int next = spinStartAddress->value() - 1;  // the last short address given
    const int first = next;
    // With 32 intervals this is 256 / 32 × 65536 = 524288; above 256 intervals the quotient is 0
    // and counts as 1.
    const int step = std::max(1, 256 / std::max(1, logic.rbsIntervals.load())) * 65536;
    int found = 0;
    bool full = false;
    int failures = 0;
    do {
        // Starts one step below the last find, but not below 0. Withdrawn ballasts no longer
        // answer Compare, so going back does not find them again.
        const int searchAddress = logic.findSearchAddr(std::max(found - step, 0));
        if (searchAddress == DALIRS485Logic::NoSearchAddress)
            break;
        QCoreApplication::processEvents();
        pause();
        if (next + 1 > 63) {
            // 0AAAAAA1 holds no address beyond 63.
            full = true;
            break;
        }
        // Short address 5 becomes 2 × 5 + 1 = 11, binary 00001011.
        const quint8 byte = quint8(2 * (next + 1) + 1);
        driver.DALIsendSpecialComand(Driver::ProgramShortAddress, byte);
        pause();
        // Zero and negative results count as a refusal. The ballast is then not withdrawn and
        // found and next stay put, so the next pass tries the same address again.
        if (driver.DALIsendSpecialComand(Driver::VerifyShortAddress, byte) > 0) {
            pause();
            driver.DALIsendSpecialComand(Driver::Withdraw, 0);
            pause();
            found = searchAddress;
            ++next;
            failures = 0;
        } else if (++failures >= MaxFailedVerifications) {
            break;
        }
        progressSPTotal->setValue(next - first);
    } while (running && found <= 0xFFFFFE);

    // Starting at address 10, first is 9; after three ballasts next is 12 and the count 3.
    const int count = next - first;
    QString note;
    if (full)
        note = tr(
            "Short address 63 is given: the search stopped there, further ballasts have no short address.");
    else if (failures >= MaxFailedVerifications)
        note = tr("A ballast did not take short address %1: the search stopped.").arg(next + 1);
    const auto withNote = [&note](const QString &text) {
        return note.isEmpty() ? text : text + QLatin1Char('\n') + note;
    };
    bool again = false;
    if (count > 0) {
        QMessageBox box(QMessageBox::Information, tr("Binary search result"),
                        withNote(tr("Found %1 ballasts, search them?").arg(count)),
                        QMessageBox::Yes | QMessageBox::Close);
        box.setDefaultButton(QMessageBox::Close);
        again = box.exec() == QMessageBox::Yes;
    } else {
        QMessageBox::information(nullptr, tr("Binary search result"), withNote(tr("Nothing was found")));
    }

    progressSPSearch->setValue(0);
    progressSPTotal->setValue(0);
    driver.DALIsendSpecialComand(Driver::Terminate, 0);
    pause();
    buttonSPRun->setText(tr("Start"));
    running = false;
    if (designer)
        designer->busIdle = true;
    spinStartAddress->setEnabled(true);
    // The delay lets this slot return before the scan starts; with designer as receiver, the call
    // is dropped if the window is deleted first.
    if (again && designer)
        QTimer::singleShot(100, designer, SLOT(on_buttonSearch_clicked()));
}

void DALISpecialDialog::on_buttonBroadcastAddress_clicked()
{
    // Same coding as in the search: address 63 is sent as 127.
    DALICore::instance()->logic.setAllAddr(quint8(2 * spinBroadcastAddress->value() + 1));
}
