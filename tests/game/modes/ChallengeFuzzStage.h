#pragma once

#include "game/modes/StateModeCollectCoins.h"
#include "game/modes/StateModeOvertake.h"
#include "game/modes/StateModeRoadWorks.h"
#include "game/modes/StateModeSkillGates.h"
#include "game/modes/StateModeSlalom.h"
#include "game/modes/StateModeTrailer.h"
#include "game/modes/StateModeTurbo.h"
#include "tests/game/modes/ChallengeTestStage.h"
#include "tests/game/modes/RoadWorksTestEntities.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Outside bytes as a stage and as the placing challenges' tunables: the road's
// points (segment lengths 0 to 40 m, turns, heights, widths 0 to 40 m), its
// start and finish (anywhere, in either order), then every spacing, count and
// width tunable within its registered range (each quantised to 256 steps, so
// the bottom of a range is reachable). Each placing mode lays its objects on
// the stage, the overtake challenge its slots between start and finish, and the
// trailer challenge its ball grid in a load box of any size. Used by the fuzz
// target and by the tests that keep its findings.
// Free of test-framework headers.
namespace ChallengeFuzz
{
// Objects all placements together may not exceed on a fuzzed stage (at most
// 640 m of road, the spacings quantised to about 4 m steps above 0). The road
// works dominate: a blockage every 10 m of up to 400 barriers (40 m at a
// 0.1 m pitch), or two cones every 0.1 m along closures that each reach up to
// 30 m back over the last.
constexpr unsigned int k_MAX_OBJECTS = 120000;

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

// The skill gates' and road works' spacing, width and count tunables and the
// road works' curve samples, each within its registered range, from bytes;
// put back as they were when this goes.
class GatesAndWorksTuning
{
public:
    explicit GatesAndWorksTuning(Bytes& bytes)
    {
        StateModeSkillGates::Tuning& g = StateModeSkillGates::ms_tuning;
        StateModeRoadWorks::Tuning& w = StateModeRoadWorks::ms_tuning;
        KeExposedVarsF32Variable* floats[k_FLOATS] = {
            &g.m_minGap, &g.m_maxGap, &g.m_minOffset, &g.m_maxOffset, &g.m_width[0], &g.m_width[1], &g.m_width[2],
            &g.m_width[3], &g.m_offTrack, &g.m_stopBeforeEnd, &g.m_warnDecalDistance, &w.m_minGap, &w.m_maxGap,
            &w.m_extraCheckDistance, &w.m_freeBeforeFinish, &w.m_warnDecalDistance, &w.m_decalBlockageNum,
            &w.m_decalConeNum, &w.m_coneGap, &w.m_blendShare, &w.m_helperDecalOffset, &w.m_fillerSpacing,
            &w.m_minOneSided, &w.m_maxOneSided, &w.m_minWidthOffset, &w.m_maxWidthOffset, &w.m_minTwoSided,
            &w.m_maxTwoSided, &w.m_minLaneWidth, &w.m_maxLaneWidth, &w.m_conePositionsScale, &w.m_extraConeLength,
            &w.m_barrierGap, &w.m_barrierWidthScale, &w.m_blockageLength};
        const float ranges[k_FLOATS][2] = {
            {1, 1000}, {10, 1000}, {0, 10},     {10, 1000}, {1, 15},    {1, 15},    {1, 15},      {1, 15},
            {0, 10},   {0, 40},    {0, 1000},   {10, 1000}, {10, 1000}, {0, 30},    {0, 100},     {0, 1000},
            {0, 100},  {0, 100},   {0.1f, 5},   {0, 1},     {0, 10},    {0, 1000},  {10, 1000},   {10, 1000},
            {-1.5f, 1.5f}, {-1.5f, 1.5f}, {10, 1000}, {10, 1000}, {0, 5}, {0, 5}, {0, 1.5f}, {0, 30},
            {0.1f, 5}, {0, 2},     {1, 20}};
        for (unsigned int i = 0; i < k_FLOATS; ++i)
        {
            m_floats[i] = floats[i];
            m_saved[i] = floats[i]->m_value;
            floats[i]->m_value = bytes.Range(ranges[i][0], ranges[i][1]);
        }
        KeExposedVarsU32Variable* counts[k_COUNTS] = {&w.m_lightInterval, &w.m_signInterval, &w.m_largeSignInterval};
        for (unsigned int i = 0; i < k_COUNTS; ++i)
        {
            m_counts[i] = counts[i];
            m_savedCounts[i] = counts[i]->m_value;
            counts[i]->m_value = 1 + bytes.Next() % 10;
        }
        m_curves[0] = &w.m_coneWidthBlend.m_value;
        m_curves[1] = &w.m_twoSidedBlend1.m_value;
        for (KeCoreDataCurve* curve : m_curves)
        {
            m_savedSamples.push_back(std::vector<float>(curve->GetSamples(), curve->GetSamples() + curve->GetCount()));
            for (unsigned int i = 0; i < curve->GetCount(); ++i)
                curve->GetSamples()[i] = bytes.Range(0.0f, 1.0f);
        }
        m_ver[0] = StateModeSkillGates::ms_ver;
        m_ver[1] = StateModeRoadWorks::ms_ver;
        StateModeSkillGates::ms_ver = 1 + bytes.Next() % 2;
        StateModeRoadWorks::ms_ver = 1 + bytes.Next() % 2;
    }
    ~GatesAndWorksTuning()
    {
        for (unsigned int i = 0; i < k_FLOATS; ++i)
            m_floats[i]->m_value = m_saved[i];
        for (unsigned int i = 0; i < k_COUNTS; ++i)
            m_counts[i]->m_value = m_savedCounts[i];
        for (unsigned int c = 0; c < 2; ++c)
            for (unsigned int i = 0; i < m_curves[c]->GetCount(); ++i)
                m_curves[c]->GetSamples()[i] = m_savedSamples[c][i];
        StateModeSkillGates::ms_ver = m_ver[0];
        StateModeRoadWorks::ms_ver = m_ver[1];
    }
    GatesAndWorksTuning(const GatesAndWorksTuning&) = delete;
    GatesAndWorksTuning& operator=(const GatesAndWorksTuning&) = delete;

private:
    static constexpr unsigned int k_FLOATS = 35;
    static constexpr unsigned int k_COUNTS = 3;
    KeExposedVarsF32Variable* m_floats[k_FLOATS];
    float m_saved[k_FLOATS];
    KeExposedVarsU32Variable* m_counts[k_COUNTS];
    unsigned int m_savedCounts[k_COUNTS];
    KeCoreDataCurve* m_curves[2];
    std::vector<std::vector<float> > m_savedSamples;
    unsigned int m_ver[2];
};

// The skill gates and the road works laid on stage (their tunables from
// bytes); the objects placed.
inline unsigned int PlaceGatesAndWorks(ChallengeTest::Stage& stage, Bytes& bytes)
{
    GatesAndWorksTuning tuning(bytes);
    KeCoreRandom random;
    random.init_genrand(bytes.Next() | (bytes.Next() << 8));
    KeCoreRandom second;
    second.init_genrand(bytes.Next());
    TSOTest::Resources& r = stage.Resources();
    StateModeSkillGates gates;
    StateModeSkillGates::Assets assets;
    assets.m_pPole = r.AddEntity("gatepole", KeVector4(-0.06f, 0, -0.06f, 0), KeVector4(0.06f, 1.8f, 0.06f, 0));
    assets.m_pTopBar = r.AddEntity("gatebar", KeVector4(-2, -0.05f, -0.05f, 0), KeVector4(2, 0.05f, 0.05f, 0));
    gates.PlaceGates(stage.Get(), random, assets);
    StateModeRoadWorks works;
    KeSceneNodeDefEntity* definitions[StateModeRoadWorks::ENTITY_COUNT];
    AddRoadWorksTestEntities(r, definitions);
    works.SetDescriptions(definitions, stage.Get());
    TSOObject damage;
    damage.m_pDecal = r.AddTexture("damage", 16, 16);
    works.LayOut(stage.Get(), random, second, &damage, bytes.Next() & 1u);
    unsigned int gateParts = 0;
    for (unsigned int i = 0; i < gates.GetGates().GetCount(); ++i)
        for (const StateModeSkillGates::GatePart& part : gates.GetGates()[i].m_parts)
            gateParts += part.m_pNode ? 1u : 0u;
    return gateParts + works.GetInstances().GetCount();
}

// Placed objects of all five modes (0 for a stage too short to build).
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
        placed += PlaceGatesAndWorks(stage, bytes);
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

    // The trailer's ball grid from a load box and a ball of any size,
    // the pool of 60 at most.
    {
        unsigned int columns = 0, rows = 0;
        const float halfWidth = bytes.Range(0.0f, 40.0f);
        const float halfLength = bytes.Range(0.0f, 40.0f);
        StateModeTrailer::GetGrid(halfWidth, halfLength, bytes.Range(0.0f, 1.0f) * bytes.Range(0.0f, 1.0f), columns,
                                  rows);
        // A grid past the pool counts as past the bound.
        placed += columns * rows > StateModeTrailer::k_POOL ? k_MAX_OBJECTS + 1 : columns * rows;
    }

    for (unsigned int i = 0; i < 13; ++i)
        floats[i]->m_value = saved[i];
    stars.m_coinsPatternMin.m_value = savedCounts[0];
    stars.m_coinsPatternMax.m_value = savedCounts[1];
    stars.m_numDecals.m_value = savedCounts[2];
    turbo.m_numDecals.m_value = savedTurboDecals;
    return placed;
}
}  // namespace ChallengeFuzz
