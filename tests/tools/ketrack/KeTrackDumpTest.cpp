#include "tools/ketrack/KeTrackDump.h"

#include "engine/core/KeNameHash.h"
#include "game/track/TrackDatabase.h"

#include <gtest/gtest.h>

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
        {"Saltflat Rally", 2, "database.spline.s_bend", 0x91a51cb0f0ff6208ull},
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
