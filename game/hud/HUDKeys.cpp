/*
 * Looks up a corner icon's id in a table of name hashes built at compile time.
 */
#include "game/hud/HUDKeys.h"

namespace HUDKeys
{
unsigned int GetCornerIcon(unsigned int call)
{
    static constexpr unsigned int k_ICONS[10] = {
        KeNameHashConst("ICON_CORNER_0"), KeNameHashConst("ICON_CORNER_1"), KeNameHashConst("ICON_CORNER_2"),
        KeNameHashConst("ICON_CORNER_3"), KeNameHashConst("ICON_CORNER_4"), KeNameHashConst("ICON_CORNER_5"),
        KeNameHashConst("ICON_CORNER_6"), KeNameHashConst("ICON_CORNER_7"), KeNameHashConst("ICON_CORNER_8"),
        KeNameHashConst("ICON_CORNER_9")};
    // Call 9 takes the last entry; 10 and above give 0, no icon.
    return call < 10 ? k_ICONS[call] : 0u;
}
}
