/*
 * Checks how the stage row parser turns text into track parameters. One good row, written once as
 * CSV and once as JSON, must give the same values, and a table of broken rows must be refused with
 * a fitting reason. Cut-off copies of a good row are also fed in by explicit size.
 */
#include "tools/trackgen/TrackGenStageRow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Wraps the parser's character buffer in a string. The buffer starts zeroed, so error is valid
// text even if nothing is written to it.
bool Parse(const std::string& text, TrackGenParameters& params, unsigned int& reversed, std::string& error)
{
    char message[256] = {};
    const bool ok = TrackGenStageRow::Parse(text.data(), text.size(), params, reversed, message, sizeof(message)) != 0;
    error = message;
    return ok;
}
}

TEST(TrackGenStageRowTest, CsvAndJsonFillTheParametersLikeTheStageTable)
{
    const std::string csv = "seed,length,width,width_random,looped,length_before_start,length_after_finish,"
                            "corner_runoff_max,reverse\n"
                            "77,3000,6,0.5,0,100,50,8,1\n";
    const std::string json = "{ \"seed\": 77, \"length\": 3000, \"width\": 6, \"width_random\": 0.5,\n"
                             "  \"looped\": false, \"length_before_start\": 100, \"length_after_finish\": 50,\n"
                             "  \"corner_runoff_max\": 8, \"reverse\": true }";
    // Both notations run through the same expectations, so neither can drift from the other.
    for (const std::string& text : {csv, json})
    {
        TrackGenParameters p;
        unsigned int reversed = 0;
        std::string error;
        ASSERT_TRUE(Parse(text, p, reversed, error)) << error;
        EXPECT_EQ(p.m_uSeed, 77u);
        EXPECT_EQ(p.m_fLength, 3150.0f);  // open stage: before and after added
        // Some parameters are not the row's raw numbers: a width of 6 with width_random 0.5 must
        // arrive as 6.5 and 1.0, and a corner_runoff_max of 8 as 2.
        EXPECT_EQ(p.m_fTrackWidth, 6.5f);
        EXPECT_EQ(p.m_fWidthRandom, 1.0f);
        EXPECT_EQ(p.m_fClearingWidth, 15.0f);
        EXPECT_EQ(p.m_roadStyle1.m_fCornerRunoffWidth, 2.0f);
        // Fatal, because the first element is read next.
        ASSERT_EQ(p.m_clearingRanges.GetCount(), 4u);
        EXPECT_EQ(p.m_clearingRanges[0].m_fDistance, 100.0f);
        EXPECT_EQ(p.m_clearingRanges[0].m_fRange, 120.0f);
        EXPECT_EQ(p.m_wiggliness.GetCount(), 4u);
        EXPECT_EQ(reversed, 1u);
        // No column carries the steep-blend range; the stage's own is 10 degrees.
        EXPECT_EQ(p.m_fSteepTextureAngleRange, 10.0f);
    }
}

TEST(TrackGenStageRowTest, MalformedRowsAreRefusedWithAReason)
{
    struct Case
    {
        const char* text;
        const char* reason;
    };
    // Each reason is only a fragment of the expected message, so the rest of the wording can
    // change freely.
    const Case cases[] = {
        {"", "two lines"},
        {"seed,length\n", "two lines"},
        {"seed,length\n1\n", "column counts"},
        {"seed,lenght\n1,2\n", "unknown column 'lenght'"},
        {"seed,length\n1,abc\n", "not a number"},
        {"seed,length\n1,nan\n", "not a number"},
        {"seed,length\n1,1e999\n", "not a number"},
        {"seed,length\n1,\n", "no value"},
        {"{ \"seed\" 4 }", "malformed"},
        {"{ \"seed\": 4", "not an object"},
        {"seed,length\n1,2\n3,4\n", "two lines"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so no values carry over from the one before.
        TrackGenParameters p;
        unsigned int reversed = 0;
        std::string error;
        EXPECT_FALSE(Parse(c.text, p, reversed, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Truncations of a good row never read past the given size.
    const std::string good = "seed,length,width\n12,2500,7\n";
    // Tries each length from 0 up to one byte short of the full row. Whether a given prefix is
    // accepted is left open.
    for (size_t n = 0; n < good.size(); ++n)
    {
        TrackGenParameters p;
        unsigned int reversed = 0;
        char message[64];
        TrackGenStageRow::Parse(good.data(), (unsigned long)n, p, reversed, message, sizeof(message));
    }
}
