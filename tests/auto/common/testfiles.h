#pragma once
// Reading and writing whole files in tests, and a file-size limit that makes
// writes fail as on a full disk.

#include <QByteArray>
#include <QString>

#include <sys/resource.h>

namespace TestFiles {

// The file's bytes, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);
// Writes `bytes` as the whole file; false when not every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes);

// Writes beyond `bytes` fail while it lives (SIGXFSZ ignored), as on a full
// disk. ok() tells whether the limit could be set.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
    bool m_ok = false;
};

}  // namespace TestFiles
