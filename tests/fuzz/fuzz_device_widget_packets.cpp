// The device connection widget's server tab: packets as its channel
// delivers them (the "receiveEvent" handler, on the receive thread in the
// program), then reads of what they left: device lists, device data (kept,
// or pushed while continuous reading is on, for inputs of odd length),
// password and version refusals (their boxes answered), acceptance, and
// packets meant for others.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include "fuzzdevicewidget.h"
#include <common/boxanswerer.h>

#include <neb/nbbytearray.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DeviceWidget *widget = TqlFuzz::deviceWidget(true);
    static BoxAnswerer boxes;
    const QList<QByteArray> packets = TqlFuzz::packets(TqlFuzz::bytes(data, size));
    const bool continuous = size % 2 == 1;
    if (continuous)
        widget->startRead();
    TqlFuzz::runInLoop([&] {
        for (const QByteArray &packet : packets) {
            widget->callHandler(QStringLiteral("receiveEvent"), NBByteArray(packet));
            // What the packet posted to the GUI thread: the device tree,
            // an error box, the admission.
            QCoreApplication::processEvents();
        }
    });
    widget->stopRead();
    widget->read(3, 0);
    widget->read(-1, 0);
    return 0;
}
