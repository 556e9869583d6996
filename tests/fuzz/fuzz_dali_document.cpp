// DALI designer documents ("dcf") as the designer window loads them from
// its host (a file of the device workbench, a block's "__configuration__"
// in a scheme): never more than 64 ballasts, every value in the plan's
// ranges, and the document the window then saves loads and saves again
// unchanged.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <Dali/ballast_collection.h>
#include <Dali/dalidesigner.h>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Never gone: the run ends with the process.
    static DALIDesigner *window = new DALIDesigner;
    const BallastCollection &ballasts = DALICore::instance()->ballasts;
    if (!window->load(TqlFuzz::bytes(data, size)))
        abort();
    if (ballasts.count() > BallastCollection::MaxBallasts)
        abort();
    for (const BallastItem *item : ballasts.items()) {
        if (item->active || item->scenes.size() != BallastItem::SceneCount)
            abort();
        for (auto it = item->parameters.cbegin(); it != item->parameters.cend(); ++it)
            if (BallastItem::bounded(it.key(), it.value()) != it.value())
                abort();
        if (std::fmod(item->pos().x(), 10) != 0 || std::fmod(item->pos().y(), 10) != 0)
            abort();
    }
    const QByteArray saved = window->save();
    if (!window->load(saved) || window->save() != saved)
        abort();
    return 0;
}
