// Camera record of the 3D view: a chunk record of ten floats restored into
// a view's camera (unknown chunks skipped, damaged bytes keep the camera).
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <glstage/glstage.h>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Never deleted: one view for the run, as a program has.
    static GLStage *view = new GLStage();
    static const QByteArray fresh = view->saveCamera();
    view->restoreCamera(fresh);
    view->restoreCamera(TqlFuzz::bytes(data, size));
    // Whatever the camera holds now is finite, and its record restores
    // into the same record.
    const Camera *camera = view->camera();
    if (!std::isfinite(camera->position.x()) || !std::isfinite(camera->aim.z())
        || !std::isfinite(camera->fov))
        abort();
    const QByteArray saved = view->saveCamera();
    view->restoreCamera(saved);
    if (view->saveCamera() != saved)
        abort();
    return 0;
}
