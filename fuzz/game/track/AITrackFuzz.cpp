// Feeds outside bytes to the pack loader and hands every authored road it
// accepted to a stage's set-up, which takes the first track's points.
#include "engine/resource/KeAITrackResource.h"
#include "fuzz/game/track/TrackFuzzPack.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/TrackGenParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    TrackFuzz::OpenOnce();
    TrackFuzz::Pack pack(data, size);
    volatile unsigned int sink = 0;
    pack.ForEachChunk([&sink](const KeResourceChunkHeader& header, void* payload) {
        if (header.m_typeId != KeNameHash(KeAITrackResource::k_TypeName))
            return;
        const KeAITrackResource* road = static_cast<const KeAITrackResource*>(payload);
        // Found by its own name, as a stage row names it (names without
        // ".aitrack." are not read as roads).
        TrackDatabase::Stage stage;
        stage.m_spline = road->GetName();
        TrackGenSplineParams params;
        stage.SetupTrackGenSplineParams(params, 0);
        sink = sink + params.m_points.GetCount() + unsigned(params.m_fLength > 0.0f);
    });
    return 0;
}
