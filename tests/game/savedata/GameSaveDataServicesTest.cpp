/*
 * Runs a table of format texts and argument kinds through FormatTakes, which accepts a text only
 * when its conversions match the arguments in number and type.
 */
#include "game/savedata/GameSaveDataServices.h"

#include <gtest/gtest.h>

namespace
{
KeStringT<unsigned short> Wide(const char* text)
{
    KeStringT<unsigned short> out;
    KeStringtoKeString16(text, out);
    return out;
}

TEST(GameSaveDataServicesTest, FormatTakesOnlyTheArgumentsPassed)
{
    struct Case
    {
        const char* format;
        const char* kinds;
        bool takes;
    };
    // Each letter in kinds stands for one argument. "%%" uses none, so "%u %%" fits "u", while
    // "%.2f (%i)" fails "fds" because one argument is left over.
    const Case cases[] = {
        {"%i N/m", "d", true},
        {"%.1f cm", "f", true},
        {"%.2f (%i %s)", "fds", true},
        {"%i N/m (%.1f cm)", "df", true},
        {"%u %%", "u", true},
        {"%d %%", "u", true},
        {"%3.1e", "f", true},
        {"%i", "f", false},
        {"%.1f", "d", false},
        {"%s", "u", false},
        {"%.2f (%i)", "fds", false},
        {"%.2f (%i %s %s)", "fds", false},
        {"%n", "d", false},
        {"", "", false},
        {"100%", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.takes, GameSaveDataServices::FormatTakes(Wide(c.format), c.kinds)) << c.format << " / " << c.kinds;
}
}  // namespace
