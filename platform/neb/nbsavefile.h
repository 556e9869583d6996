#ifndef NBSAVEFILE_H
#define NBSAVEFILE_H

#include <neb/neb_export.h>

class QSaveFile;

namespace NBSaveFile {

// Commits what was written to `file` in place of the old file, or leaves the
// old file as it was. QSaveFile::commit() of Qt 5 says true when only the
// final flush of its buffer fails (a full disk, the file-size limit): the
// truncated file then replaces the good one. The buffer is flushed first
// here and a failure cancels the write. (Writes past the buffer go to the
// disk at once: the caller sees those fail in write()'s count.)
NEB_EXPORT bool commit(QSaveFile &file);

}  // namespace NBSaveFile

#endif  // NBSAVEFILE_H
