#pragma once
// Bytes waiting to be read, oldest first, within a size limit: appending
// beyond the limit drops the oldest bytes. Taking bytes from the front
// only advances a start index; the storage is compacted once the part
// taken outweighs what is left, so a reader taking a few bytes at a time
// does not move the rest on every call. Not thread-safe: its owner guards
// it.

#include <QByteArray>

class ByteQueue
{
public:
    explicit ByteQueue(int limit);

    int limit() const { return m_limit; }
    int size() const { return m_data.size() - m_head; }
    bool isEmpty() const { return size() == 0; }

    // Appends the bytes; returns how many of the oldest bytes were dropped
    // to stay within the limit.
    int append(const QByteArray &bytes);
    // The first n bytes (all of them when fewer are there), removed.
    QByteArray take(int n);
    QByteArray takeAll() { return take(size()); }
    void clear();

private:
    void compact();

    QByteArray m_data;
    int m_head = 0;  // start of the bytes not yet taken
    int m_limit;
};
