// Device database records as the data columns of a project's database (or
// another database, or a MySQL server) hold them: bus types, device types
// with their object template and the information row. The first byte picks
// the record; what was read is written and read once more.
#include "fuzzcommon.h"
#include <kel/nbqt.h>
#include <tql_architect/database_buses.h>
#include <tql_architect/database_devices.h>

namespace {

template <class T>
void readTwice(const QByteArray &bytes)
{
    T first{};
    NBBinaryStream<> in(bytes);
    readRecord(in, first);
    const QByteArray again = nbqSerialize(first);
    T second{};
    NBBinaryStream<> back(again);
    if (!readRecord(back, second))
        abort();  // what the writer wrote must read whole
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = TqlFuzz::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        readTwice<BusType>(bytes);
        break;
    case 1: {
        readTwice<BlockType>(bytes);
        BlockType type = nbqDeserialize<BlockType>(bytes);
        type.prepare();
        break;
    }
    default: {
        DatabaseInfo info;
        NBBinaryStream<> in(bytes);
        in >> info;
        break;
    }
    }
    return 0;
}
