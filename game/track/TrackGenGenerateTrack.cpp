/*
 * Fills generator parameters from a track's stage, road styles and corner run-off style, then
 * generates from them; the overload without tunables captures a set and forwards it.
 */
#include "game/track/Track.h"

#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/trackgen/TrackGenTunables.h"

eTrackGenResult TrackGen::GenerateTrack(const KeStringT<char>& name, const Track& track)
{
    return GenerateTrack(name, track, TrackGenTunables::Capture());
}

eTrackGenResult TrackGen::GenerateTrack(const KeStringT<char>&, const Track& track, const TrackGenTunables& tunables)
{
    // Runs before the stage check, so a call that returns the empty-spline error has still reset
    // the generator.
    Reset();
    if (!track.m_pStage)
        return TRACKGEN_ERROR_EMPTY_SPLINE;
    TrackGenParameters params;
    track.m_pStage->SetupTrackGenParams(params, track.m_roadStyle1, track.m_roadStyle2, &track.m_cornerRunoffStyle);
    // The stage's own reverse flag; the LOD fields are overwritten by the
    // product setup inside.
    return GenerateTrackFromParameters(params, track.m_pStage->m_reverse, tunables);
}
