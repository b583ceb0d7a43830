// Feeds outside bytes to the stage file reader as a rally's file, in both
// layouts, over a rally of stages (one on an authored centre line that is not
// loaded) with the lighting database open, and checks that no stage field the
// generator reads became non-finite.
#include "game/debug/StageTableFile.h"
#include "game/track/LightingDatabase.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
bool AllFinite(const TrackDatabase::Stage& s)
{
    const float values[] = {s.m_fLength, s.m_fLengthPreStart, s.m_fLengthPostFinish, s.m_fWidth, s.m_fWidthRandom,
                            s.m_fCPMin, s.m_fCPMax, s.m_fGradMax, s.m_fRotation, s.m_fTerrainHeight, s.m_fTrackHeight,
                            s.m_fWaterLevel, s.m_fHeightMapScale, s.m_fSplitDistances[0], s.m_fSplitDistances[2],
                            s.m_fWiggliness[0], s.m_fWiggliness[3], s.m_fGoalTimes[0], s.m_fGoalTimes[3],
                            s.m_fAILevels[0], s.m_fAILevels[3], s.m_fTimeAdjust, s.m_fCornerRunoffMax,
                            s.m_fFalloffRightOffset, s.m_fStartAngle, s.m_fLightDirectionDeg};
    for (float v : values)
    {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > StageTableFile::k_MAX_FILE_SIZE)
        return 0;
    if (!g_pLightingDatabase)
    {
        LightingDatabase::Open();
        g_pLightingDatabase->ParseFile(nullptr);
    }
    for (unsigned int perDifficulty = 0; perDifficulty < 2; ++perDifficulty)
    {
        TrackDatabase::Zorav rally;
        rally.m_name = "Fuzz Rally";
        for (unsigned int i = 0; i < 6; ++i)
        {
            TrackDatabase::Stage stage;
            stage.m_spline = i == 5 ? "database.spline.missing" : "";
            rally.m_stages.Add(stage);
        }
        StageTableFile::Messages messages;
        StageTableFile::ParseRally(reinterpret_cast<const char*>(data), uint32_t(size), rally, perDifficulty,
                                   "fuzz", messages);
        for (const TrackDatabase::Stage& stage : rally.m_stages)
        {
            if (!AllFinite(stage))
                std::abort();
        }
        KeStringT<char> text;
        StageTableFile::FormatRally(rally, perDifficulty, text, messages);
    }
    return 0;
}
