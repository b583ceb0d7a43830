#include "game/trackgen/TrackGenWorkers.h"

namespace
{
// The load thread, the render thread compiling the stage's shaders and the
// game thread run beside a generation; HelpersFor leaves two processors.
constexpr unsigned int k_maxThreads = 6;
}

KeCoreRowPool& TrackGenWorkers::Pool()
{
    static KeCoreRowPool pool(".KeTrackGenWorker");
    return pool;
}

unsigned int TrackGenWorkers::Helpers()
{
    static const unsigned int helpers = KeCoreRowPool::HelpersFor(k_maxThreads);
    return helpers;
}
