/*
 * Checks how three corner records together decide the class of one triangle. Each table row holds
 * three corners and the expected class number; MakeVert turns every corner into a full TrackVert,
 * and TrackMaterialType::Get classifies the three as a unit. Some rows differ from another in a
 * single field, such as 0.99 instead of 1 in one terrain blend, which turns class 0 into class 2.
 */
#include "game/track/TrackMaterialType.h"

#include "game/trackgen/TrackGen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// One corner: terrain blend, rock blend, run-off section, edge row, exclusion.
struct Corner
{
    float terrain;
    float rock;
    unsigned int runoff;
    unsigned int runoffEnd;
    unsigned int clearing;
};

TrackVert MakeVert(const Corner& c)
{
    TrackVert v;
    // Fields that have no counterpart in Corner stay zero, so the result depends on the five
    // values in the row.
    std::memset(&v, 0, sizeof(v));
    v.m_fTerrainBlend = c.terrain;
    v.m_fAdditionBlend = c.rock;
    v.m_uRunOffSection = c.runoff;
    v.m_uRunOffSectionEnd = c.runoffEnd;
    v.m_uClearing = c.clearing;
    return v;
}
}  // namespace

TEST(TrackMaterialTypeTest, CornersGiveTheTriangleClass)
{
    struct Case
    {
        const char* what;
        Corner a, b, c;
        unsigned int expected;
    } cases[] = {
        {"pure road", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 1},
        {"pure road whatever rock and run-off", {0, 1, 2, 0, 1}, {0, 0.5f, 2, 1, 0}, {0, 1, 0, 0, 0}, 1},
        {"road edge", {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0.99f, 0, 0, 0, 0}, 2},
        {"terrain", {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 0},
        {"terrain into rock", {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, 3},
        {"submerged: both blends 1, outside run-off", {1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, 4},
        {"all three in run-off", {1, 0, 3, 1, 0}, {1, 0, 3, 0, 0}, {1, 0, 3, 1, 0}, 5},
        {"one outside, one inside off the edge", {1, 0, 0, 0, 0}, {1, 0, 3, 0, 0}, {1, 0, 0, 0, 0}, 6},
        {"the same with an exclusion mark", {1, 0, 0, 0, 1}, {1, 0, 3, 0, 0}, {1, 0, 0, 0, 0}, 0},
        {"inside only on the edge rows", {1, 0, 0, 0, 0}, {1, 0, 3, 1, 0}, {1, 0, 3, 1, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cast lets both sides compare as plain unsigned numbers, which a failure then prints.
        EXPECT_EQ(c.expected, unsigned(TrackMaterialType::Get(MakeVert(c.a), MakeVert(c.b), MakeVert(c.c))));
    }
}
