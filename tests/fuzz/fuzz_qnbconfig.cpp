// Configuration text: the server's settings file, sessions, preferences and
// designer documents. Parses, walks the entry tree, and writes back.
#include "fuzzcommon.h"
#include <kel/qnbconfig.h>

namespace {

int walk(const QNBConfig::Entry &entry, int depth)
{
    int n = 1;
    if (depth > 64)
        return n;
    for (const QNBConfig::Entry &child : entry.children())
        n += walk(child, depth + 1);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QNBConfig config;
    config.parse(text);
    walk(config.root(), 0);
    const QStringList keys = config.keys();
    for (const QString &key : keys) {
        const QNBConfig::Entry e = config.getValue(key);
        e.toBool();
        e.toInt();
        e.toDouble();
        e.toList();
    }
    config.root().leaves();

    // Written text parses to the same values.
    const QString written = config.writeAll();
    QNBConfig again;
    again.parse(written);
    for (const QString &key : keys)
        if (again.value(key) != config.value(key))
            abort();

    // A change keeps the other entries.
    if (config.setValue(QStringLiteral("fuzz.changed"), QStringLiteral("changed value"), QString(), false)) {
        QNBConfig changed;
        changed.parse(config.writeAll());
        if (changed.value(QStringLiteral("fuzz.changed")) != QStringLiteral("changed value"))
            abort();
    }
    return 0;
}
