// Arithmetic expressions typed into the toolkit's expression spin box
// (EvalSpinBox::evaluate): numbers, + - * /, signs and brackets.
#include "fuzzcommon.h"
#include <kel/evalspinbox.h>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    double value = 0;
    if (EvalSpinBox::evaluate(text, &value)) {
        if (!std::isfinite(value))
            abort();
        // A result is a valid expression of its own.
        double again = 0;
        if (!EvalSpinBox::evaluate(QString::number(value, 'g', 17), &again) || again != value)
            abort();
    }
    return 0;
}
