#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tools/trackgen/TrackGenStageRow.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A small, sound open stage; a case's members replace the base's of the same
// name.
const char* const k_base[] = {"\"seed\": 12", "\"length\": 1500", "\"width\": 6", "\"width_random\": 0.5",
                              "\"height_seed\": 3"};

std::string Row(const std::string& members)
{
    std::string row = "{ " + members;
    for (const char* b : k_base)
    {
        const std::string base(b);
        if (members.find(base.substr(0, base.find(':'))) == std::string::npos)
            row += (row.size() > 2 ? ", " : "") + base;
    }
    return row + " }";
}

// What the developer sees: the reader's message, or the generator's refusal
// of the parsed row as it would run (the product's LOD setup applied).
std::string Verdict(const std::string& text, TrackGenParameters& outParams, unsigned int& outReversed,
                    eTrackGenResult& outResult)
{
    char message[256] = {};
    outResult = TRACKGEN_OK;
    if (!TrackGenStageRow::Parse(text.data(), text.size(), outParams, outReversed, message, sizeof(message)))
        return std::string("row: ") + message;
    TrackGenParameters judged = outParams;
    TrackGen::ApplyLodSetup(judged);
    TrackGenRefusal refusal;
    outResult = judged.Validate(TrackGenTunables(), &refusal);
    TrackGenParameters::FormatResult(outResult, refusal, message, sizeof(message));
    return std::string("generator: ") + message;
}
}

// Rows that once hung the generator, ate gigabytes, were built into absurd
// stages or were clamped without a word: each is refused before any work,
// with the field named, and leaves the stage empty.
TEST(TrackGenRefusalTest, AbsurdRowsAreRefusedWithTheirFieldAndRange)
{
    struct Case
    {
        const char* members;  // added after the base row's; a later duplicate is itself refused
        const char* expected;
    };
    const Case cases[] = {
        {"\"width\": -10", "width is -10, allowed 1 to 40"},
        {"\"width\": 0", "width is 0, allowed 1 to 40"},
        {"\"width\": 1000", "width is 1000"},
        {"\"width\": 100000", "width is 100000"},
        {"\"width\": 1e30", "width is 1e+30"},
        {"\"width\": 3, \"width_random\": 4", "width_random is 4, allowed 0 to 2"},
        {"\"style1_cross_section_mul\": 1e30", "style1_cross_section_mul is 1e+30, allowed 0 to 10"},
        {"\"style2_jaggy_edge_side\": 1e6", "style2_jaggy_edge_side is 1e+06"},
        {"\"style1_jaggy_edge_main\": 1e6", "style1_jaggy_edge_main is 1e+06"},
        {"\"style1_border_width\": 1e30", "style1_border_width is 1e+30, allowed 0 to 20"},
        {"\"style2_border_width\": -1", "style2_border_width is -1"},
        {"\"style1_length_bump\": 1e30", "style1_length_bump is 1e+30"},
        {"\"hill_border_width\": 1e5", "hill_border_width is 100000, allowed 0 to 100"},
        {"\"terrainheight\": 1e38", "terrainheight is 1e+38, allowed 0 to 1000"},
        {"\"trackheight\": 1e38", "trackheight is 1e+38"},
        {"\"gradient_mul\": 1e30", "gradient_mul is 1e+30, allowed -1 to 1"},
        {"\"cp_min\": 0.01, \"cp_max\": 0.02", "cp_min is 0.01, allowed 10 to 2000"},
        {"\"cp_min\": 0.001, \"cp_max\": 0.001", "cp_min is 0.001"},
        {"\"cp_min\": 0.5, \"cp_max\": 1", "cp_min is 0.5"},
        {"\"cp_min\": 1e30, \"cp_max\": 1e30", "cp_min is 1e+30"},
        {"\"cp_min\": 60, \"cp_max\": 1e30", "cp_max is 1e+30, allowed 60 to 2000"},
        {"\"length\": 99999", "length is 99999, allowed 1 to 20000"},
        {"\"ratiostraight\": 5", "ratiostraight is 5, allowed 0 to 1"},
        {"\"ratiosharp\": -5", "ratiosharp is -5, allowed 0 to 1"},
        {"\"falloff_drop_offset\": 1e30", "falloff_drop_offset is 1e+30, allowed -100 to 100"},
        {"\"corner_runoff_max\": 1e9", "corner_runoff_max is 1e+09, allowed 0 to 50"},
        {"\"corner_runoff_max\": 5, \"runoff_width\": 1e6", "style1 corner run-off width is 1e+06, allowed 0 to 50"},
        {"\"camber_frequency\": 2", "camber_frequency is 2, allowed 0 to 1"},
        {"\"surface_changes\": 1e9", "'surface_changes' must be a whole number from 0 to 200"},
        {"\"seed\": 1e20", "'seed' must be a whole number from 0 to 4294967295"},
        {"\"height_seed\": -5", "'height_seed' must be a whole number"},
        {"\"looped\": 2", "'looped' must be a whole number from 0 to 1"},
        {"\"seed\": 7, \"seed\": 8", "column 'seed' is given twice"},
        {"\"width\": 0x10", "column 'width' is not a number"},
    };
    for (const Case& c : cases)
    {
        const std::string text = Row(c.members);
        SCOPED_TRACE(text);
        TrackGenParameters params;
        unsigned int reversed = 0;
        eTrackGenResult result = TRACKGEN_OK;
        const std::string verdict = Verdict(text, params, reversed, result);
        EXPECT_NE(verdict.find(c.expected), std::string::npos) << verdict;
        if (verdict.rfind("generator: ", 0) == 0)
        {
            ASSERT_NE(result, TRACKGEN_OK);
            // The generator refuses the row itself too, before building anything.
            TrackGen stage;
            EXPECT_EQ(stage.GenerateTrackFromParameters(params, reversed, TrackGenTunables()), result);
            EXPECT_EQ(stage.m_meshLods.GetCount(), 0u);
            EXPECT_EQ(stage.m_centreEntries.GetCount(), 0u);
        }
    }
    TrackGenParameters params;
    unsigned int reversed = 0;
    eTrackGenResult result = TRACKGEN_OK;
    EXPECT_EQ(Verdict(Row(""), params, reversed, result), "generator: ok");
}

// Text that is not a stage row at all is named for what it is, not taken
// for a CSV row with the wrong line count.
TEST(TrackGenRefusalTest, TextThatIsNoRowSaysWhatItIs)
{
    struct Case
    {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"[ { \"seed\": 1 } ]", "not an object"},
        {"}{", "not an object"},
        {"{ \"seed\": 1 } { \"seed\": 2 }", "nothing nested"},
        {"{ \"seed\": [1, 2] }", "nothing nested"},
        {std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00", 8), "not a text stage row: byte 0x7f at offset 0"},
        {std::string("seed,length\n1,2\x00\n", 16), "byte 0x00 at offset 15"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TrackGenParameters params;
        unsigned int reversed = 0;
        eTrackGenResult result = TRACKGEN_OK;
        const std::string verdict = Verdict(c.text, params, reversed, result);
        EXPECT_NE(verdict.find(c.expected), std::string::npos) << verdict;
    }
}
