#include "game/track/TrackUILink.h"

#include <atomic>

namespace
{
// Set once at start and cleared at shutdown, while no database is open; the
// atomic keeps the load and preview threads' reads of it well-defined.
std::atomic<TrackUILink*> g_pTrackUILink{nullptr};
}  // namespace

TrackUILink* TrackUILink::Get()
{
    return g_pTrackUILink.load();
}

void TrackUILink::Set(TrackUILink* link)
{
    g_pTrackUILink.store(link);
}
