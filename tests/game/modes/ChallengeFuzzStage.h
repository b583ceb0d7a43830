#pragma once

#include "game/modes/StateModeCollectCoins.h"
#include "game/modes/StateModeOvertake.h"
#include "game/modes/StateModeSlalom.h"
#include "game/modes/StateModeTurbo.h"
#include "tests/game/modes/ChallengeTestStage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Outside bytes as a stage and as the placing challenges' tunables: the road's
// points (segment lengths 0 to 40 m, turns, heights, widths 0 to 40 m), its
// start and finish (anywhere, in either order), then every spacing, count and
// width tunable within its registered range (each quantised to 256 steps, so
// the bottom of a range is reachable). Each placing mode lays its objects on
// the stage, and the overtake challenge its slots between start and finish. Used by the fuzz target and by the tests that keep its findings.
// Free of test-framework headers.
namespace ChallengeFuzz
{
// Objects all placements together may not exceed on a fuzzed stage (at most
// 640 m of road, the spacings quantised to about 4 m steps above 0).
constexpr unsigned int k_MAX_OBJECTS = 20000;

class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    unsigned int Next() { return m_at < m_size ? m_data[m_at++] : 0u; }
    // minimum + (maximum - minimum) x byte / 255.
    float Range(float minimum, float maximum) { return minimum + (maximum - minimum) * float(Next()) / 255.0f; }
    size_t Left() const { return m_at < m_size ? m_size - m_at : 0u; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Placed objects of all three modes (0 for a stage too short to build).
inline unsigned int Run(const uint8_t* data, size_t size)
{
    Bytes bytes(data, size);
    const unsigned int count = 2 + bytes.Next() % 15;
    std::vector<KeVector4> points;
    std::vector<float> widths;
    KeVector4 at(0.0f, 0.0f, 0.0f, 1.0f);
    float heading = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
    {
        points.push_back(at);
        widths.push_back(bytes.Range(0.0f, 40.0f));
        heading += bytes.Range(-3.1415926f, 3.1415926f);
        const float length = bytes.Range(0.0f, 40.0f);
        at.x += std::sin(heading) * length;
        at.z += std::cos(heading) * length;
        at.y = bytes.Range(-20.0f, 20.0f);
    }
    float total = 0.0f;
    for (size_t i = 1; i < points.size(); ++i)
        total += std::sqrt((points[i].x - points[i - 1].x) * (points[i].x - points[i - 1].x) +
                           (points[i].z - points[i - 1].z) * (points[i].z - points[i - 1].z));
    const float start = bytes.Range(-0.2f, 1.2f) * total;
    const float finish = bytes.Range(-0.2f, 1.2f) * total;

    StateModeCollectCoins::Tuning& stars = StateModeCollectCoins::GetTuning();
    StateModeTurbo::Tuning& turbo = StateModeTurbo::ms_tuning;
    StateModeSlalom::Tuning& slalom = StateModeSlalom::GetTuning();
    KeExposedVarsF32Variable* floats[] = {&stars.m_distanceBetweenCoins, &stars.m_minPatternDist,
                                          &stars.m_maxPatternDist,       &stars.m_minPatternWidth,
                                          &stars.m_maxPatternWidth,      &stars.m_trackSideGap,
                                          &stars.m_warnDecalDistance,    &turbo.m_minTurboDist,
                                          &turbo.m_maxTurboDist,         &turbo.m_warnDecalDistance,
                                          &slalom.m_minGap,              &slalom.m_maxGap,
                                          &slalom.m_widthToUse};
    const float ranges[][2] = {{0, 1000}, {0, 1000}, {0, 1000}, {0, 10}, {0, 10},    {0, 3},   {0, 1000},
                               {0, 1000}, {0, 1000}, {0, 1000}, {1, 1000}, {1, 1000}, {0, 1.5f}};
    float saved[13];
    for (unsigned int i = 0; i < 13; ++i)
    {
        saved[i] = floats[i]->m_value;
        floats[i]->m_value = bytes.Range(ranges[i][0], ranges[i][1]);
    }
    const unsigned int savedCounts[3] = {stars.m_coinsPatternMin.m_value, stars.m_coinsPatternMax.m_value,
                                         stars.m_numDecals.m_value};
    stars.m_coinsPatternMin.m_value = 1 + bytes.Next() % 30;
    stars.m_coinsPatternMax.m_value = 1 + bytes.Next() % 30;
    stars.m_numDecals.m_value = bytes.Next() % 101;
    const unsigned int savedTurboDecals = turbo.m_numDecals.m_value;
    turbo.m_numDecals.m_value = bytes.Next() % 101;

    unsigned int placed = 0;
    {
        ChallengeTest::Stage stage(points, widths, start, finish);
        KeCoreRandom random;
        random.init_genrand(bytes.Next() | (bytes.Next() << 8));
        StateModeCollectCoins::Assets starAssets;
        starAssets.m_pStar = stage.Resources().AddEntity("star", KeVector4(-0.4f, 0, -0.1f, 0), KeVector4(0.4f, 0.8f, 0.1f, 0));
        StateModeCollectCoins coins;
        coins.PlaceStars(stage.Get(), random, starAssets);
        StateModeTurbo bottles;
        StateModeTurbo::Assets turboAssets;
        turboAssets.m_pBottle = stage.Resources().AddEntity("bottle", KeVector4(-0.2f, 0, -0.2f, 0), KeVector4(0.2f, 1, 0.2f, 0));
        bottles.PlaceBottles(stage.Get(), turboAssets);
        StateModeSlalom poles;
        poles.SetPoleDefinition(stage.Resources().AddEntity("pole", KeVector4(-0.1f, 0, -0.1f, 0), KeVector4(0.1f, 2, 0.1f, 0)));
        poles.PlacePoles(stage.Get(), random);
        placed = coins.GetCoins().GetCount() + bottles.GetBottles().GetCount() + poles.GetPoles().GetCount();
    }

    StateModeOvertake::Tuning& overtake = StateModeOvertake::GetTuning();
    KeExposedVarsF32Variable* spacings[] = {&overtake.m_minSpacing, &overtake.m_maxSpacing, &overtake.m_addInFront,
                                            &overtake.m_finishKeep};
    float savedSpacings[4];
    for (unsigned int i = 0; i < 4; ++i)
    {
        savedSpacings[i] = spacings[i]->m_value;
        spacings[i]->m_value = bytes.Range(0.0f, 1000.0f);
    }
    {
        StateModeOvertake slots;
        slots.GetStageRandom(0).init_genrand(bytes.Next());
        slots.SetInitialOvertakeVehiclePositions(start, finish);
        placed += slots.GetSlots().GetCount();
    }
    for (unsigned int i = 0; i < 4; ++i)
        spacings[i]->m_value = savedSpacings[i];

    for (unsigned int i = 0; i < 13; ++i)
        floats[i]->m_value = saved[i];
    stars.m_coinsPatternMin.m_value = savedCounts[0];
    stars.m_coinsPatternMax.m_value = savedCounts[1];
    stars.m_numDecals.m_value = savedCounts[2];
    turbo.m_numDecals.m_value = savedTurboDecals;
    return placed;
}
}  // namespace ChallengeFuzz
