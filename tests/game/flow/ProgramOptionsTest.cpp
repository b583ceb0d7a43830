/*
 * Hands argument lists, program name first as main receives them, to ProgramOptions::Parse and
 * checks either the fields it fills or the message it gives. Parse returns 1 for a line it accepts
 * and 0 for one it refuses, with the reason in error. Every call starts from fresh options, so a
 * field that no argument touches shows its default. Accepted lines come with the exact values
 * expected; refused ones are a table of single mistakes.
 */
#include "game/flow/ProgramOptions.h"

#include <gtest/gtest.h>

TEST(ProgramOptionsTest, ParsesTheProgramsOptionsAndPassesTheRestOn)
{
    // The count given to Parse below is written by hand, 13 with the program name. A word added
    // here without raising it would go unread.
    const char* argv[] = {"kestavuvaz2", "--headless", "--frames", "300", "--screenshot", "out.png",
                          "--data-dir", "/tmp/kv2", "--car", "2", "noaa", "viewer", "scene.res"};
    ProgramOptions options;
    std::string error;
    ASSERT_EQ(1u, options.Parse(13, argv, error)) << error;
    EXPECT_EQ(1u, options.m_uHeadless);
    EXPECT_EQ(300u, options.m_uFrames);
    EXPECT_EQ("out.png", options.m_screenshotPath);
    EXPECT_EQ("/tmp/kv2", options.m_dataDir);
    EXPECT_EQ(2u, options.m_uCar);
    // Words without a leading dash are kept in their order, without the program name. An unknown
    // word with a dash is an error instead, as the --bogus and -x cases below show.
    EXPECT_EQ((std::vector<std::string>{"noaa", "viewer", "scene.res"}), options.m_appArgs);
    EXPECT_EQ(11u, options.m_uCameraType) << "no camera chosen: the product's";
    EXPECT_EQ(0u, options.m_uPassTimings);
}

TEST(ProgramOptionsTest, GraphicsLevelsScaleDeviceModelAndTimingsForOneRun)
{
    const char* argv[] = {"kv", "--gfx", "0,1,2,3,0,3", "--resolution-scale", "0.5", "--device-model", "iPhone8,2",
                          "--pass-timings", "--debug-frontend", "--screen-inches", "7.76,5.82", "--debug-draw",
                          "--player-drives"};
    ProgramOptions options;
    // The defaults are read before Parse, because this command line changes each of them.
    EXPECT_EQ(0.0f, options.m_fScreenWidthInches) << "the display's own size unless asked";
    std::string error;
    EXPECT_EQ(0u, options.m_uDebugDraw) << "no overlays unless asked";
    EXPECT_EQ(0u, options.m_uPlayerDrives) << "the AI drives headless runs unless asked";
    ASSERT_EQ(1u, options.Parse(13, argv, error)) << error;
    EXPECT_EQ(1u, options.m_uPlayerDrives);
    EXPECT_FLOAT_EQ(7.76f, options.m_fScreenWidthInches);
    EXPECT_FLOAT_EQ(5.82f, options.m_fScreenHeightInches);
    EXPECT_EQ(1u, options.m_uPassTimings);
    EXPECT_EQ(1u, options.m_uDebugFrontEnd);
    EXPECT_EQ(1u, options.m_uDebugDraw);
    EXPECT_EQ(1u, options.m_uGfxSet);
    // List position is array index: the second item, 1, lands in m_uGfxLevels[1]. The list uses
    // each level from 0 to 3, the whole accepted range.
    const unsigned int levels[6] = {0, 1, 2, 3, 0, 3};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(levels[i], options.m_uGfxLevels[i]) << i;
    EXPECT_EQ(1u, options.m_uResolutionScaleSet);
    EXPECT_FLOAT_EQ(0.5f, options.m_fResolutionScale);
    EXPECT_EQ("iPhone8,2", options.m_deviceModel);
}

TEST(ProgramOptionsTest, ACameraIsChosenByItsNameInAnyLetterCase)
{
    struct Case
    {
        const char* name;
        unsigned int type;
    };
    // Case is ignored but the whole name must match: "track" and "Tracksides" are refused in the
    // table of bad values.
    const Case cases[] = {{"Trackside", 9}, {"trackside", 9}, {"CHASEFAR", 4}, {"TopDown", 0}, {"wheel", 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const char* argv[] = {"kv", "--camera", c.name};
        ProgramOptions options;
        std::string error;
        ASSERT_EQ(1u, options.Parse(3, argv, error)) << error;
        EXPECT_EQ(c.type, options.m_uCameraType);
    }
}

TEST(ProgramOptionsTest, RejectsBadValuesWithAMessage)
{
    struct Case
    {
        // Rows differ in length, so the vector's size serves as the argument count.
        std::vector<const char*> args;
    };
    // Besides missing values, the rows probe the edges of each format. "33,3,3,3,3" has six digits
    // but only five items, so a reader that took digits without requiring commas would wrongly
    // accept it. "3,3,3,3,3," leaves the sixth item empty. "nan" compares false with everything,
    // so a range check has to be written to refuse it. The 21-digit frame count is too large even
    // for 64 bits.
    const Case cases[] = {
        {{"kv", "--frames"}},           {{"kv", "--frames", "0"}},   {{"kv", "--frames", "-3"}},
        {{"kv", "--frames", "12x"}},    {{"kv", "--frames", "999999999999999999999"}},
        {{"kv", "--screenshot"}},       {{"kv", "--data-dir"}},      {{"kv", "--bogus"}},
        {{"kv", "--screenshot", ""}},   {{"kv", "--data-dir", ""}},  {{"kv", "-x"}},
        {{"kv", "--frames", "5", "-headless"}},                      {{"kv", "-"}},
        {{"kv", "--car"}},              {{"kv", "--car", "-1"}},     {{"kv", "--car", "10000"}},
        {{"kv", "--car", "1.5"}},
        {{"kv", "--camera"}},           {{"kv", "--camera", "track"}}, {{"kv", "--camera", "Tracksides"}},
        {{"kv", "--gfx", "3,3,3,3,3"}}, {{"kv", "--gfx", "3,3,3,3,3,3,3"}}, {{"kv", "--gfx", "3,3,4,3,3,3"}},
        {{"kv", "--gfx", "3,3,3,3,3,"}}, {{"kv", "--gfx", "33,3,3,3,3"}}, {{"kv", "--gfx", "3;3;3;3;3;3"}},
        {{"kv", "--resolution-scale", "0"}}, {{"kv", "--resolution-scale", "1.5"}},
        {{"kv", "--resolution-scale", "nan"}}, {{"kv", "--resolution-scale", "0.5x"}},
        {{"kv", "--device-model", ""}},
        {{"kv", "--screen-inches", "7.76"}}, {{"kv", "--screen-inches", "7.76,"}}, {{"kv", "--screen-inches", ",5"}},
        {{"kv", "--screen-inches", "0,5"}}, {{"kv", "--screen-inches", "7,-5"}}, {{"kv", "--screen-inches", "inf,5"}},
        {{"kv", "--screen-inches", "7,nan"}}, {{"kv", "--screen-inches", "7,5,3"}}, {{"kv", "--screen-inches", "7x5"}},
        {{"kv", "--screen-inches", "1e9,5"}},
        {{"kv", "--keys", "10:NoSuchKey"}}, {{"kv", "--keys", "0:Return"}},  {{"kv", "--keys", "5:stick=2/0"}},
        {{"kv", "--screenshot-at", "12"}},  {{"kv", "--screenshot-at", "12:"}}, {{"kv", "--screenshot-at", "x:a.png"}},
        {{"kv", "--screenshot-at", "0:a.png"}}, {{"kv", "--screens", "fancy"}},
    };
    for (const Case& c : cases)
    {
        // Names the row by its last word, which is the option itself when its value is missing.
        // Rows ending alike, such as the two ending in "0", share a trace.
        SCOPED_TRACE(c.args.back());
        ProgramOptions options;
        std::string error;
        // EXPECT rather than ASSERT, so one wrongly accepted row does not hide the rows after it.
        EXPECT_EQ(0u, options.Parse((int)c.args.size(), c.args.data(), error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(ProgramOptionsTest, DeveloperRunsTakeScriptsShotsAndAScreenFamily)
{
    const char* argv[] = {"kv", "--keys", "3:Return", "--screenshot-at", "40:a.png", "--keys", "2:pad.a",
                          "--screenshot-at", "90:dir/b.png", "--screens", "standard"};
    ProgramOptions options;
    std::string error;
    ASSERT_EQ(1u, options.Parse(11, argv, error)) << error;
    EXPECT_EQ(1u, options.m_uKeys);
    ASSERT_EQ(4u, options.m_replay.GetEvents().size()) << "two taps, each a press and a release";
    // The tap on frame 2 is given after the one on frame 3, so finding it first shows that a later
    // --keys is sorted in, not appended.
    EXPECT_EQ(2u, options.m_replay.GetEvents()[0].m_uFrame) << "the scripts merge in frame order";
    EXPECT_EQ(1u, options.m_replay.GetUsesPad());
    ASSERT_EQ(2u, options.m_shots.size());
    EXPECT_EQ(40u, options.m_shots[0].first);
    EXPECT_EQ("dir/b.png", options.m_shots[1].second);
    EXPECT_EQ(0, options.m_iScreens);
}

TEST(ProgramOptionsTest, NamingTheRaceSkipsTheMenus)
{
    struct Case
    {
        std::vector<const char*> args;
        unsigned int named;
    };
    // The flag follows the option's presence, not its value: --stage 0 still counts as naming a
    // race. Choosing only a car does not.
    const Case cases[] = {
        {{"kv"}, 0},
        {{"kv", "--car", "1", "--frames", "10"}, 0},
        {{"kv", "--rally", "2"}, 1},
        {{"kv", "--stage", "0"}, 1},
        {{"kv", "--game-type", "race"}, 1},
    };
    for (const Case& c : cases)
    {
        // The first row has no args[1] to read, hence the size check.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "no option");
        ProgramOptions options;
        std::string error;
        ASSERT_EQ(1u, options.Parse(int(c.args.size()), c.args.data(), error)) << error;
        EXPECT_EQ(c.named, options.m_uRaceNamed);
    }
}
