// Feeds outside bytes to the lighting and track databases as a pack of
// compiled tables (and whatever authored centre lines and height maps it
// holds), then sets up the generator parameters of every stage read.
#include "fuzz/game/track/TrackFuzzPack.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/TrackGenParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    TrackFuzz::OpenOnce();
    TrackFuzz::Pack pack(data, size);
    LightingDatabase::Open();
    g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
    TrackDatabase::Open();
    g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
    const StyleDatabase::RoadStyle road;
    const StyleDatabase::CornerRunoffStyle runoff;
    volatile unsigned int sink = 0;
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
    {
        sink = sink + g_pTrackDatabase->GetNextRally(r) + g_pTrackDatabase->GetPrevRally(r);
        for (const TrackDatabase::Stage& stage : g_pTrackDatabase->GetRally(r).m_stages)
        {
            TrackGenParameters params;
            stage.SetupTrackGenParams(params, road, road, &runoff);
            TrackGenSplineParams preview;
            stage.SetupTrackGenSplineParams(preview, 1);
            sink = sink + params.m_points.GetCount() + preview.m_points.GetCount();
            sink = sink + unsigned(stage.GetTimeFromDifficulty(r, 2.0f, 1) > 0.0f);
        }
    }
    TrackDatabase::Close();
    LightingDatabase::Close();
    return 0;
}
