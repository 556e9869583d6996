#include "server_uistate.h"

#include <kel/kelutils.h>
#include <ui_tools/tquisync.h>

#include <QDataStream>
#include <QDebug>
#include <QFile>

#include <cstdio>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

ServerUiState::ServerUiState()
    : ServerUiState(KEL::userPath(KEL::UserData, QStringLiteral("ui_state")),
                    KEL::userPath(KEL::UserData, QStringLiteral("ui_state_new")))
{}

ServerUiState::ServerUiState(const QString &stateFile, const QString &stateFileNew)
    : m_stateFile(stateFile)
    , m_stateFileNew(stateFileNew)
    , m_writer([this] { runWriter(); })
{}

ServerUiState::~ServerUiState()
{
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        m_stopping = true;
    }
    m_slotFilled.notify_all();
    m_writer.join();
}

QByteArray ServerUiState::encode(const QByteArray &diff)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << qint32(FormatVersion) << diff;
    return bytes;
}

bool ServerUiState::save(const QByteArray &diff)
{
    quint64 sequence = 0;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        sequence = ++m_sequence;
        m_hasWaiting = false;
        m_waiting.clear();
    }
    return write(diff, sequence);
}

void ServerUiState::saveLater(const QByteArray &diff)
{
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        m_waiting = diff;
        m_waitingSequence = ++m_sequence;
        m_hasWaiting = true;
    }
    m_slotFilled.notify_one();
}

void ServerUiState::runWriter()
{
    ::pthread_setname_np(::pthread_self(), "ServerUiState");
    std::unique_lock<std::mutex> lock(m_slotLock);
    for (;;) {
        m_slotFilled.wait(lock, [this] { return m_hasWaiting || m_stopping; });
        // What waits is written before a stop ends the thread.
        if (!m_hasWaiting)
            return;
        const QByteArray diff = m_waiting;
        const quint64 sequence = m_waitingSequence;
        m_waiting.clear();
        m_hasWaiting = false;
        lock.unlock();
        write(diff, sequence);
        lock.lock();
    }
}

bool ServerUiState::write(const QByteArray &diff, quint64 sequence)
{
    std::lock_guard<std::mutex> files(m_fileLock);
    if (sequence < m_written)
        return true;
    m_written = sequence;
    const QByteArray bytes = encode(diff);
    QFile file(m_stateFileNew);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        qWarning().noquote() << "[ServerUiState::save] Error: can`t open" << m_stateFileNew << ":"
                             << file.errorString();
        return false;
    }
    // A short write (a full disk) can pass unnoticed by the buffered file:
    // the size on the disk is what counts.
    struct stat st
    {};
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0
                         && ::fstat(file.handle(), &st) == 0 && st.st_size == bytes.size();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        qWarning().noquote() << "[ServerUiState::save] Error: can`t write" << m_stateFileNew << ":"
                             << file.errorString();
        // A partial file must not stand in for the state later.
        QFile::remove(m_stateFileNew);
        return false;
    }
    // rename() replaces the old state in one step.
    if (std::rename(QFile::encodeName(m_stateFileNew).constData(), QFile::encodeName(m_stateFile).constData())
        != 0) {
        qWarning().noquote() << "[ServerUiState::save] Error: can`t rename" << m_stateFileNew << "to"
                             << m_stateFile;
        return false;
    }
    return true;
}

QByteArray ServerUiState::load() const
{
    // Without the file lock, so a writer stuck on the disk does not hold the
    // caller: "ui_state" is replaced in one step, and a "ui_state_new" read
    // while it is written is a prefix of its bytes, which the length check
    // below refuses.
    QFile file(m_stateFile);
    if (!file.open(QIODevice::ReadOnly)) {
        file.setFileName(m_stateFileNew);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
    }
    const qint64 size = file.size();
    if (size < 8)
        return QByteArray();
    QDataStream in(&file);
    in.setVersion(StreamVersion);
    qint32 version = 0;
    in >> version;
    if (version != FormatVersion) {
        qDebug() << "Saved UI state with wrong version, ignore";
        return QByteArray();
    }
    quint32 length = 0;
    in >> length;
    if (length == 0xFFFFFFFFu)
        return QByteArray();  // saved without a form
    // The length is checked against the file before anything is read.
    if (qint64(length) > size - 8) {
        qWarning().noquote() << "[ServerUiState::load] Warning: damaged state in" << file.fileName()
                             << "ignored";
        return QByteArray();
    }
    const QByteArray diff = file.read(length);
    if (diff.size() != int(length))
        return QByteArray();
    return diff;
}

bool ServerUiState::restore(TQUISync &mirror) const
{
    const QByteArray diff = load();
    if (diff.isEmpty())
        return false;
    mirror.applyDiff(diff);
    return true;
}
