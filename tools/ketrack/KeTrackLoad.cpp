/*
 * Runs a stage load in lockstep with the thread that polls it, then prints what the load produced.
 * Load finds the stage, creates the track, pumps the resource manager until the track's files are
 * in, and starts the load with a hook that holds the load thread until the polling loop
 * acknowledges the stage it saw. The atomic in StageHandshake carries that acknowledgement between
 * the two threads. Describe takes the same track and Result once Load has returned.
 */
#include "tools/ketrack/KeTrackLoad.h"

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/resource/KeResourceManager.h"
#include "game/track/Track.h"
#include "game/track/TrackDatabase.h"

#include <atomic>
#include <cstring>

namespace
{
// Holds the load thread at each stage until the polling thread has seen it.
struct StageHandshake
{
    // Starts at the value Load's loop uses for "nothing seen yet", so the hook waits even at stage
    // 0.
    std::atomic<unsigned int> m_acked{0xFFFFFFFFu};
    Track* m_pTrack = nullptr;

    // Sleeps until Load has stored this same stage number. The acquire pairs with the release in
    // Load, so what the polling thread wrote before acknowledging is visible here.
    static void Hook(void* user, unsigned int stage)
    {
        StageHandshake* self = static_cast<StageHandshake*>(user);
        while (self->m_acked.load(std::memory_order_acquire) != stage)
            KeCoreThread_Platform::SleepSlot(0);
    }
};

// Notes each callback as a number before passing it on to the race mode, if there is one. The list
// belongs to the caller and must outlive this object.
class RecordingCallback : public Track::TrackLoadThreadCallback
{
public:
    RecordingCallback(std::vector<unsigned int>& order, Track::TrackLoadThreadCallback* mode)
        : m_order(order), m_pMode(mode)
    {
    }
    void OnCreateThread(TrackGen& gen, Track& track, TrackCollision& collision) override
    {
        m_order.push_back(1);
        if (m_pMode)
            m_pMode->OnCreateThread(gen, track, collision);
    }
    void OnFinishCreateThread() override
    {
        m_order.push_back(2);
        if (m_pMode)
            m_pMode->OnFinishCreateThread();
    }

private:
    std::vector<unsigned int>& m_order;
    Track::TrackLoadThreadCallback* m_pMode;
};

}  // namespace

const TrackDatabase::Stage* KeTrackLoad::FindStage(const char* shortName, unsigned int number)
{
    if (!g_pTrackDatabase || !shortName)
        return nullptr;
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
        const char* name = rally.m_shortName.GetText();
        // The first rally with the name decides, even when it has no such stage. Stages count from
        // 1 and the array from 0: number 3 is m_stages[2], and number 0 gives null instead of
        // wrapping.
        if (name && std::strcmp(name, shortName) == 0)
            return number >= 1 && number <= rally.m_stages.GetCount() ? &rally.m_stages[number - 1] : nullptr;
    }
    return nullptr;
}

unsigned int KeTrackLoad::Load(const char* shortName, unsigned int number, Track& track, Result& outResult,
                               std::string& outError, Track::TrackLoadThreadCallback* mode)
{
    const TrackDatabase::Stage* stage = FindStage(shortName, number);
    if (!stage)
    {
        outError = std::string("no stage ") + std::to_string(number) + " in rally \"" + (shortName ? shortName : "") +
                   "\"";
        return 0;
    }
    track.Create(stage, 1);
    // The sky pack loads in the background; the race waits for it first.
    while (track.GetIsLoadingFiles() && g_pKeResourceManager)
        g_pKeResourceManager->Update();

    StageHandshake handshake;
    handshake.m_pTrack = &track;
    RecordingCallback callback(outResult.m_callbackOrder, mode);
    // Set before StartLoading, so that no stage can go by before the hook is there to hold it.
    track.SetLoadStageHook(&StageHandshake::Hook, &handshake);
    outResult.m_stagesSeen.clear();
    track.StartLoading(&callback);
    unsigned int last = 0xFFFFFFFFu;
    for (;;)
    {
        const unsigned int seen = track.GetLoadStage();
        // The loop may read one stage many times; only a change is recorded and acknowledged.
        // LOAD_WAITING is not recorded.
        if (seen != last && seen != Track::LOAD_WAITING)
        {
            outResult.m_stagesSeen.push_back(seen);
            last = seen;
            handshake.m_acked.store(seen, std::memory_order_release);
        }
        // Tested after the acknowledgement, so the last stage is in the list too and a hook call
        // waiting on it is released.
        if (seen == Track::LOAD_DONE)
            break;
        KeCoreThread_Platform::SleepSlot(0);
    }
    // The hook's data is a local of this function, so the track must not keep the pointer past the
    // return.
    track.SetLoadStageHook(nullptr, nullptr);
    outResult.m_failed = track.GetLoadFailed();
    return 1;
}

void KeTrackLoad::Describe(const Track& track, const Result& result, FILE* out)
{
    std::fprintf(out, "load stages");
    for (unsigned int stage : result.m_stagesSeen)
        std::fprintf(out, " %u", stage);
    std::fprintf(out, "\nload %s\n", result.m_failed ? "failed" : "done");
    // After a failed load the output ends here, with the stages seen and the word "failed".
    if (result.m_failed)
        return;
    std::fprintf(out, "start %.9g finish %.9g splits %.9g %.9g %.9g total %.9g start segment %u\n",
                 double(track.m_fStartDistance), double(track.m_fFinishDistance), double(track.m_fSplitDistances[0]),
                 double(track.m_fSplitDistances[1]), double(track.m_fSplitDistances[2]), double(track.m_fTotalLength),
                 track.m_startSegment);
    std::fprintf(out, "heights lowest %.9g highest %.9g road lowest %.9g road highest %.9g water %.9g%s\n",
                 double(track.m_fLowestHeight), double(track.m_fHighestHeight), double(track.m_fLowestRoadHeight),
                 double(track.m_fHighestRoadHeight), double(track.m_fWaterLevel),
                 track.m_hasWater ? " (water)" : " (no water)");
    const KeCoreArray<KeCollisionMeshBuilder::Surface>& surfaces = track.m_collision.GetSurfaces();
    unsigned int counts[TrackCollision::SURFACE_COUNT] = {};
    // One pass counts the triangles of each surface; an index outside the table is left out of the
    // counts.
    for (const KeCollisionMeshBuilder::Tri& tri : track.m_collision.GetTriangles())
        if (tri.m_surface < TrackCollision::SURFACE_COUNT)
            ++counts[tri.m_surface];
    for (unsigned int i = 0; i < surfaces.GetCount(); ++i)
        std::fprintf(out, "surface %u %-14s material %2u flags 0x%05x triangles %u\n", i, surfaces[i].m_name.c_str(),
                     surfaces[i].m_surfaceId, surfaces[i].m_flags, i < TrackCollision::SURFACE_COUNT ? counts[i] : 0u);
    for (unsigned int slot = 0; slot < 5; ++slot)
    {
        // Slot 0 asks for car 0 without stagger, and slots 1 to 4 ask for cars 0 to 3 with it, so
        // car 0 is printed both ways.
        const unsigned int staggered = slot == 0 ? 0u : 1u;
        const unsigned int carSlot = slot == 0 ? 0u : slot - 1;
        const KeMatrix4 m = track.GetGridPosition(carSlot, staggered, -1.0f);
        std::fprintf(out, "grid slot %u staggered %u pos %.6g %.6g %.6g forward %.6g %.6g %.6g\n", carSlot, staggered,
                     double(m.r[3].x), double(m.r[3].y), double(m.r[3].z), double(m.r[2].x), double(m.r[2].y),
                     double(m.r[2].z));
    }
}
