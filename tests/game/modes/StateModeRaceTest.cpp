#include "game/modes/StateModeRace.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
std::vector<unsigned int> Choose(unsigned int carCount, unsigned int player, unsigned int seed)
{
    KeCoreRandom random;
    random.init_genrand(seed);
    KeCoreArray<unsigned int> chosen;
    StateModeRace::ChooseOpponents(carCount, player, 5, random, chosen);
    std::vector<unsigned int> out;
    for (unsigned int i = 0; i < chosen.GetCount(); ++i)
        out.push_back(chosen[i]);
    return out;
}

// Opponents never include the player's car, fill all five places (cars
// repeat when the table is short), and follow the seed alone.
TEST(StateModeRaceTest, OpponentsComeFromTheTableWithoutThePlayer)
{
    struct Case
    {
        unsigned int cars;
        unsigned int player;
        unsigned int expectedCount;
        unsigned int distinct;  // cars among the opponents
    };
    const Case cases[] = {
        {0, 0, 0, 0},  // an empty table: no opponents (and no race)
        {1, 0, 5, 1},  // the player's car alone: it is the only one to race
        {2, 0, 5, 1},  // one candidate fills all five places
        {2, 1, 5, 1},
        {7, 3, 5, 5},
        {12, 0, 5, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cars * 100 + c.player);
        const std::vector<unsigned int> chosen = Choose(c.cars, c.player, 7);
        ASSERT_EQ(c.expectedCount, chosen.size());
        std::set<unsigned int> distinct(chosen.begin(), chosen.end());
        EXPECT_EQ(c.distinct, distinct.size());
        for (unsigned int car : chosen)
        {
            EXPECT_LT(car, c.cars);
            if (c.cars > 1)
            {
                EXPECT_NE(c.player, car);
            }
        }
    }
    EXPECT_EQ(Choose(12, 0, 7), Choose(12, 0, 7));
    EXPECT_NE(Choose(12, 0, 7), Choose(12, 0, 8));
}

}  // namespace
