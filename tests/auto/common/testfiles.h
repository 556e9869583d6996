#pragma once
// Reading and writing whole files in tests, benchmarks and the fuzz seed
// writer, the test's data folder, and a file-size limit that makes writes
// fail as on a full disk.

#include <QByteArray>
#include <QString>

#include <sys/resource.h>

namespace TestFiles {

// The file's bytes, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);
// The bytes of a file a test cannot do without (a form, a resource
// package): ends the program with a message naming it when it cannot be
// read, so that no case runs on a missing fixture.
QByteArray readFixture(const QString &path);
// Writes `bytes` as the whole file, making its folder as needed; false when
// not every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes);

// A file of the calling test's data folder: $TQL_TEST_SOURCE_DIR/data/<name>.
QString dataFile(const QString &name);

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
