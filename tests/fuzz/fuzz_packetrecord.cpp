// One packet record (TQL_FUZZ_RECORD, set by the build) on the platform
// binary stream: byte count, then the chunk stream. Also a list of records,
// and a record that was read must write and read back unchanged.
#include "fuzzcommon.h"
#include <shared/tqbase.h>
#include <shared/tqpackets.h>

#ifndef TQL_FUZZ_RECORD
#error "TQL_FUZZ_RECORD names the record type"
#endif

using Record = TQL_FUZZ_RECORD;

namespace {

// Fields the receiving side fills in.
template <class T>
void afterRead(T &)
{}
void afterRead(PacketServerInfo &info)
{
    info.address = parseServerAddress(info.addressText);
    info.isValid();
}
void afterRead(ServerAddress &address)
{
    address.fullAddress();
    address.hash();
}

template <class T>
bool same(const T &a, const T &b)
{
    return a == b;
}
bool same(const PacketHeader &a, const PacketHeader &b)
{
    return a.id == b.id;
}

Record roundTrip(const Record &record)
{
    NBBinaryStream<> w;
    w << record;
    NBBinaryStream<> r(w.data());
    Record again;
    r >> again;
    if (r.hasError() || !r.atEnd())
        abort();
    return again;
}

// The Qt data stream form, for the records that have one.
template <class T>
auto qtStream(const QByteArray &input, T *, int)
    -> decltype(std::declval<QDataStream &>() >> std::declval<T &>(), void())
{
    QDataStream in(input);
    T value;
    in >> value;
    if (in.status() != QDataStream::Ok && !(value == T()))
        abort();  // a damaged record reads as the default one
}
template <class T>
void qtStream(const QByteArray &, T *, long)
{}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    {
        NBBinaryStream<> s(input);
        Record record;
        s >> record;
        afterRead(record);
        if (!s.hasError()) {
            // Qt strings pass through UTF-8 up to their first NUL, so the
            // first writing may normalise; from then on it is exact.
            const Record once = roundTrip(record);
            if (!same(roundTrip(once), once))
                abort();
        }
    }
    {
        NBBinaryStream<> s(input);
        QList<Record> list;
        s >> list;
    }
    qtStream(input, static_cast<Record *>(nullptr), 0);
    {
        // A packet as receivers take it apart: header, then the body.
        QByteArray packet = input;
        const int id = TQNetworkTypes::takeHeader(packet);
        if (input.size() < 4 ? (id != -1 || packet != input) : packet != input.mid(4))
            abort();
    }
    return 0;
}
