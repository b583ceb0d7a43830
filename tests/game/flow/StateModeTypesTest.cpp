/*
 * Checks the static lookups of StateModeTypes against literal tables, with no fixture, world or
 * save data to set up. The first test goes from names to types and back; the second casts plain
 * numbers to types, so renumbering the enum means editing its rows by hand.
 */
#include "game/flow/StateModeTypes.h"

#include <gtest/gtest.h>

TEST(StateModeTypesTest, NamesFoldCaseAndUnknownNamesAreTimeTrial)
{
    // The match is on the whole name: "race " with its trailing space is not trimmed to RACE but
    // falls back to TIMETRIAL, as null and the empty name do.
    const struct
    {
        const char* name;
        StateModeTypes::eGameType type;
    } cases[] = {{"timetrial", StateModeTypes::TIMETRIAL},   {"TimeTrial", StateModeTypes::TIMETRIAL},
                 {"Race", StateModeTypes::RACE},             {"skillgates", StateModeTypes::SKILLGATES},
                 {"FREERUN", StateModeTypes::FREERUN},       {"hillclimb", StateModeTypes::TIMETRIAL},
                 {"", StateModeTypes::TIMETRIAL},            {nullptr, StateModeTypes::TIMETRIAL},
                 {"race ", StateModeTypes::TIMETRIAL}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(c.type, StateModeTypes::GetGameTypeFromName(c.name));
    }
    // Round trip: a type whose own name the lookup misses would come back as TIMETRIAL and fail
    // here.
    for (unsigned int t = 0; t < StateModeTypes::GAME_TYPE_COUNT; ++t)
    {
        const auto type = StateModeTypes::eGameType(t);
        EXPECT_EQ(type, StateModeTypes::GetGameTypeFromName(StateModeTypes::GetGameTypeName(type)));
    }
}

TEST(StateModeTypesTest, SkillFlagsAndStageTitles)
{
    // type, skill mode, stage-name result, templated
    const unsigned int rows[15][4] = {{0, 0, 0, 1},  {1, 1, 1, 1},  {2, 1, 1, 1},  {3, 1, 1, 1}, {4, 1, 1, 1},
                                      {5, 1, 1, 1},  {6, 1, 1, 1},  {7, 1, 1, 1},  {8, 0, 0, 1}, {9, 1, 1, 1},
                                      {10, 1, 1, 1}, {11, 0, 1, 0}, {12, 0, 1, 0}, {13, 0, 1, 0}, {14, 0, 1, 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row[0]);
        const auto type = StateModeTypes::eGameType(row[0]);
        EXPECT_EQ(row[1], StateModeTypes::GetGameTypeIsSkillMode(type));
        // 7 is neither expected value, so a call that leaves the out parameter unwritten fails the
        // row.
        unsigned int templated = 7;
        EXPECT_EQ(row[2], StateModeTypes::GetStageNameBasedOnType(type, templated));
        EXPECT_EQ(row[3], templated);
    }
    // One past the last row, 15 must still answer 0.
    EXPECT_EQ(0u, StateModeTypes::GetGameTypeIsSkillMode(StateModeTypes::eGameType(15)));
    EXPECT_EQ(12u, StateModeTypes::GetGameTypeStateID(StateModeTypes::RACE));
    EXPECT_EQ(0xAD79D712u, StateModeTypes::GetGameTypeDisplayNameKey(StateModeTypes::RACE));
    EXPECT_EQ(0x76029A99u, StateModeTypes::GetGlobalGameTypeIcon(3));
    EXPECT_EQ(0u, StateModeTypes::GetGlobalGameTypeIcon(4));
}
