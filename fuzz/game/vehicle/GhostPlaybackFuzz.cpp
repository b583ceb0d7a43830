// Feeds outside bytes to ghost playback twice: as a ghost chunk file (a
// downloaded attachment) through the chunk reader, and as raw frames handed
// straight to the playback, as a stored ghost would be. Whatever is accepted
// is played for 1000 physics steps beside a moving player: refused input must
// give no ghost, accepted input a finite ghost, and neither may crash or hang.
#include "game/savedata/GameSaveDataGhost.h"
#include "game/vehicle/VehicleGhost.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
void Play(const GameSaveDataGhost& ghost)
{
    VehicleGhost playback;
    const unsigned int taken = playback.OnRestart(&ghost);
    playback.m_bPlaying = 1;
    for (unsigned int i = 0; i < 1000; ++i)
    {
        const KeVector4 player(0.0f, 0.0f, float(i) * 0.5f, 1.0f);
        playback.OnPostIntegrate(1.0f / 60.0f, i % 7 ? &player : nullptr);
        if (taken && !std::isfinite(playback.m_mTransform.r[3].Length3()))
            std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    GameSaveDataGhost attachment;
    if (attachment.ReadAttachment(data, uint32_t(size), nullptr))
        Play(attachment);

    GameSaveDataGhost raw;
    raw.m_frames.resize(size / sizeof(GhostFrame));
    if (!raw.m_frames.empty())
        std::memcpy(raw.m_frames.data(), data, raw.m_frames.size() * sizeof(GhostFrame));
    Play(raw);
    return 0;
}
