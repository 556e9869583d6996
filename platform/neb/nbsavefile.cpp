/*
 * Ends a QSaveFile write with a checked flush before the commit.
 */
#include "nbsavefile.h"

#include <QSaveFile>

bool NBSaveFile::commit(QSaveFile &file)
{
    if (!file.isOpen())
        return false;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        file.cancelWriting();
    // After cancelWriting() this discards the temporary file and returns false.
    return file.commit();
}
