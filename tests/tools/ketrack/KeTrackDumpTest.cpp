#include "tools/ketrack/KeTrackDump.h"

#include "engine/core/KeNameHash.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/TrackGenParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
std::string DumpText()
{
    FILE* out = std::tmpfile();
    KeTrackDump::Dump(out);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), out)) > 0)
        text.append(buffer, n);
    std::fclose(out);
    return text;
}

// The built base packs, opened the way the game opens them.
class KeTrackDumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_EQ(1u, KeTrackDump::OpenDatabases(KE_TEST_BUILD_DIR, "en", error)) << error;
    }
    void TearDown() override { KeTrackDump::CloseDatabases(); }
};
}  // namespace

TEST_F(KeTrackDumpTest, TwoDumpsAreIdenticalAndShowTheContent)
{
    const std::string first = DumpText();
    EXPECT_EQ(first, DumpText());
    for (const char* shown : {"roads 4", "skies 4", "lightings 5", "rally 5 \"Quarry Rally\"",
                              "texture group 4: terraintextures.texture.blendnoise(Blend)",
                              "name \"Stage 1\"", "name \"Coin Hunt 1\"", "name \"Skill Gates 1\"",
                              "name \"Tutorial\"", "rally 1 \"Pinewood Rally\""})
        EXPECT_NE(std::string::npos, first.find(shown)) << shown;
}

// The given points of the authored stages depend only on their resources and
// seeds: the spline stage of the salt flats and the harbour's road.
TEST_F(KeTrackDumpTest, AuthoredStagesGiveThePinnedPoints)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    struct
    {
        const char* m_rally;
        unsigned int m_stage;
        const char* m_spline;
        uint64_t m_digest;
    } const cases[] = {
        {"Saltflat Rally", 2, "database.spline.s_bend", 0xa3c002afb21c04c5ull},
        {"Harbour Rally", 0, "database.aitrack.harbour_ring", 0xbeb773bd016ba3edull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_rally);
        const TrackDatabase::Zorav* rally = g_pTrackDatabase->GetRallyFromHash(KeNameHash(c.m_rally));
        ASSERT_NE(nullptr, rally);
        const unsigned int index = unsigned(rally - &g_pTrackDatabase->GetRally(0));
        EXPECT_EQ(KeStringT<char>(c.m_spline), rally->m_stages[c.m_stage].m_spline);
        EXPECT_EQ(c.m_digest, KeTrackDump::GivenPointsDigest(index, c.m_stage)) << std::hex
                                                                                << KeTrackDump::GivenPointsDigest(index, c.m_stage);
    }
}

// Every stage of our tables drives forward from its start line: a positive
// length, and the split points in driving order inside it. On a looped stage
// the splits are positions round the lap, so they are compared by how far
// past the start line each lies. A curve-sampled road also has no far jump
// between neighbouring points, which a sample falling on a knot would make.
TEST_F(KeTrackDumpTest, EveryStageRowGivesARoadThatRunsForward)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    unsigned int checked = 0;
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
        for (const TrackDatabase::Stage& stage : rally.m_stages)
        {
            SCOPED_TRACE(std::string(rally.m_name.GetText()) + " " + stage.m_name.GetText());
            ++checked;
            const float length = stage.m_fLength;
            EXPECT_GT(length, 0.0f);
            if (!(length > 0.0f))
                continue;
            const float pre = stage.GetLengthPreStart();
            float previous = 0.0f;
            for (unsigned int i = 0; i < stage.m_numSplits && i < 3; ++i)
            {
                float along = stage.m_fSplitDistances[i] - pre;
                if (stage.m_looped && along < 0.0f)
                    along += length;
                EXPECT_GT(along, previous) << "split " << i + 1 << " at " << stage.m_fSplitDistances[i];
                EXPECT_LT(along, length) << "split " << i + 1 << " at " << stage.m_fSplitDistances[i];
                previous = along;
            }
            if (stage.m_spline.IsEmpty())
                continue;
            TrackGenSplineParams params;
            stage.SetupTrackGenSplineParams(params, 0);
            const unsigned int count = params.m_points.GetCount();
            ASSERT_GT(count, 1u) << "the authored road was found";
            const bool sampled = stage.m_spline.FindFirst(".spline.", 0) != 0xFFFFFFFFu;
            float around = 0.0f;
            for (unsigned int i = 0; i < count; ++i)
            {
                // Point i and the one before it; on a loop the first follows the last.
                if (i == 0 && !stage.m_looped)
                    continue;
                const KeVector4 a = params.m_points[i == 0 ? count - 1 : i - 1].m_vPosition;
                const KeVector4 b = params.m_points[i].m_vPosition;
                const float gap =
                    std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
                around += gap;
                if (sampled && i > 0)
                {
                    EXPECT_LT(gap, 20.0f) << "points " << i - 1 << " and " << i;
                }
            }
            // A lap of an authored loop is the whole way round it.
            if (stage.m_looped)
            {
                EXPECT_NEAR(around, length, 1e-3f * length);
            }
        }
    }
    EXPECT_GT(checked, 0u);
}

// Every stage of our tables has road behind its start line for the fullest
// grid a race lines up: the player and five opponents, staggered from 15 m
// behind the line with 5 m between slots, and the last car's length behind
// its slot. A looped stage's grid stands on the end of its lap.
TEST_F(KeTrackDumpTest, EveryStageRowLeavesRoomForTheGrid)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    const unsigned int k_CARS = 6;
    const float k_CAR_LENGTH = 5.0f;
    const float grid = 15.0f + 5.0f * float(k_CARS - 1) + k_CAR_LENGTH;
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
        for (const TrackDatabase::Stage& stage : rally.m_stages)
        {
            SCOPED_TRACE(std::string(rally.m_name.GetText()) + " " + stage.m_name.GetText());
            if (stage.m_looped)
                EXPECT_GT(stage.m_fLength, grid);
            else
                EXPECT_GE(stage.GetLengthPreStart(), grid);
        }
    }
}
