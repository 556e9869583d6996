// A ballast's "_parameters" record, as the DALI designer's paste reads it
// from the room view's clipboard (any program may have put it there): a
// damaged record changes nothing, a sound one gives 16 scenes and values
// in the plan's ranges, and what the ballast then writes reads back the
// same into another ballast.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <Dali/ballast_item.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Never gone: the run ends with the process.
    static BallastItem *item = new BallastItem(0, 0, BallastData());
    static BallastItem *copy = new BallastItem(0, 0, BallastData());
    const QByteArray bytes = TqlFuzz::bytes(data, size);
    const auto parameters = item->parameters;
    const auto scenes = item->scenes;
    const quint16 groups = item->groups;

    BallastItem::Record record;
    const bool sound = BallastItem::readParameters(bytes, &record);
    item->addProperty(QStringLiteral("_parameters"), bytes);
    item->loadFromProperties();
    if (item->scenes.size() != BallastItem::SceneCount)
        abort();
    if (!sound && !bytes.isEmpty()
        && (item->parameters != parameters || item->scenes != scenes || item->groups != groups))
        abort();
    if (sound && item->parameters.size() != record.parameters.size())
        abort();
    for (auto it = item->parameters.cbegin(); it != item->parameters.cend(); ++it)
        if (BallastItem::bounded(it.key(), it.value()) != it.value())
            abort();
    for (const BallastItem::Scene &scene : item->scenes)
        if (scene.level < 0 || scene.level > BallastItem::NoLevel)
            abort();

    item->saveToProperties();
    static_cast<PropertyStorage &>(*copy) = static_cast<const PropertyStorage &>(*item);
    copy->loadFromProperties();
    if (copy->parameters != item->parameters || copy->scenes != item->scenes || copy->groups != item->groups
        || copy->parametersRecord() != item->parametersRecord())
        abort();
    return 0;
}
