// The device connection widget's session record (sessionLoad, a slot the
// hosts call by name): a toolkit chunk record whose chunks set the device
// text, speed, auto-open, pattern, read time-out and dialog geometry. A
// damaged record must change nothing; whatever was loaded is saved again.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include "fuzzdevicewidget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DeviceWidget *widget = TqlFuzz::deviceWidget(false);
    QByteArray record = TqlFuzz::bytes(data, size);
    QMetaObject::invokeMethod(widget, "sessionLoad", Q_ARG(QByteArray *, &record));
    QByteArray saved;
    QMetaObject::invokeMethod(widget, "sessionSave", Q_ARG(QByteArray *, &saved));
    QMetaObject::invokeMethod(widget, "sessionLoad", Q_ARG(QByteArray *, &saved));
    return 0;
}
