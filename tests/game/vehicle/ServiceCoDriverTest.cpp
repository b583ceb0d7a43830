/*
 * Checks which calls the co-driver attaches to a track and when it speaks them.
 * SetupTrackSplineEvents turns the marks on the spline and its event records into at most one
 * message per entry; Step then queues and speaks calls as the car moves, while PushMessage queues
 * one directly. The fixture builds roads with corners placed by hand, so the expected entries are
 * known. Its order matters: Build clears the marks, Corner and direct writes to the records add
 * them, and Setup reads them.
 */
#include "game/vehicle/ServiceCoDriver.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeNameHash.h"
#include "game/vehicle/VehicleTestStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Msg = ServiceCoDriver::eMessageType;
// Sixty steps make a second, so a loop of 60 * 14 steps stands for 14 seconds.
const float k_DT = 1.0f / 60.0f;

// A straight road of 2 m entries along +z (or a circle when closed), with its
// event records; the first entry is the start. Corners are marked by hand.
class ServiceCoDriverTest : public ::testing::Test
{
protected:
    // Entry 50 of a straight road is 100 m along it. A closed road has a circumference of count *
    // 2, and the radius follows from that: 200 entries give 400 / 6.283, about 63.7 m.
    void Build(unsigned int count, bool closed)
    {
        KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
        const float radius = float(count) * 2.0f / 6.2831853f;
        for (unsigned int i = 0; i < count; ++i)
        {
            KeAITrackSplineResource::CreateEntry e;
            if (closed)
            {
                const float a = 6.2831853f * float(i) / float(count);
                e.m_vPosition = KeVector4(radius * std::cos(a), 0.0f, radius * std::sin(a), 1.0f);
            }
            else
                e.m_vPosition = KeVector4(0.0f, 0.0f, 2.0f * float(i), 1.0f);
            e.m_fWidthLeft = e.m_fWidthRight = 4.0f;
            points.Add(e);
        }
        // Repeating the first point makes the road end where it began, so that the spline comes
        // out closed.
        if (closed)
            points.Add(points[0]);
        m_spline.CreateFromPoints(points, 0, 0.1f, 20.0f);
        // Corners the spline may have found in its own shape, such as the bend of the circle, are
        // cleared so that the ones placed by Corner stand alone.
        for (unsigned int i = 0; i < m_spline.m_uNumEntries; ++i)
        {
            m_spline.m_pEntries[i].m_fCornerAngle = 0.0f;
            m_spline.m_pEntries[i].m_uFlags &= ~KeAITrackSplineResource::k_APEX_FLAG;
        }
        // Sized from the spline and not from count, because records and entries are matched by
        // index and the spline decides how many it has. Records of an earlier Build are wiped here
        // too.
        m_events.assign(m_spline.m_uNumEntries, ServiceCoDriver::SplineEvent());
        m_events[0].m_bStart = 1;
    }
    // A positive angle is a left turn (direction 1), a negative one a right turn (direction 2),
    // and zero counts as left. The entry has no message until SetupTrackSplineEvents runs, so
    // corners go in before that.
    void Corner(unsigned int entry, float angle)
    {
        m_spline.m_pEntries[entry].m_fCornerAngle = angle;
        m_spline.m_pEntries[entry].m_uFlags |= KeAITrackSplineResource::k_APEX_FLAG;
        m_events[entry].m_uCornerDirection = angle >= 0.0f ? 1 : 2;
    }
    // Messages are worked out before the track is handed over, and Restart comes after SetTrack
    // because the cooldowns of the entries are made for the track set at that moment. The fixed
    // seed makes the random choices repeat from run to run.
    void Setup(ServiceCoDriver& coDriver)
    {
        ServiceCoDriver::SetupTrackSplineEvents(&m_spline, m_events.data(), uint32_t(m_events.size()),
                                                ServiceCoDriver::NONE, ServiceCoDriver::NONE);
        coDriver.SetTrack(&m_spline, m_events.data(), uint32_t(m_events.size()));
        coDriver.SeedRandom(7);
        coDriver.Restart();
    }
    // Drives at speed (m/s) from entry from for seconds, the car's segment following its distance.
    void Drive(ServiceCoDriver& coDriver, unsigned int from, float speed, float seconds)
    {
        float along = 2.0f * float(from);
        for (float t = 0.0f; t < seconds; t += k_DT)
        {
            // 80 m along gives segment 40. The clamp keeps the car on the last entry when the
            // drive outlasts the road.
            const uint32_t segment = std::min(uint32_t(along / 2.0f), m_spline.m_uNumEntries - 1);
            coDriver.Step(k_DT, segment, speed, along);
            along += speed * k_DT;
        }
    }

    KeAITrackSplineResource m_spline;
    std::vector<ServiceCoDriver::SplineEvent> m_events;
};
}  // namespace

// Angles are in radians and the steps lie at 20, 30, 40 and 50 degrees: 0.3490 is just under 20
// degrees and gives 0, 0.3492 is just over and gives 1. Right-hand types sit five above the left
// ones, so 0.6 gives 2 and -0.6 gives 7.
TEST(ServiceCoDriverNamesTest, CornerTypesAndTags)
{
    const struct
    {
        float angle;
        uint32_t left;
    } k_CASES[] = {{0.1f, 0}, {0.3490f, 0}, {0.3492f, 1}, {0.5235f, 1}, {0.5237f, 2},
                   {0.6981f, 2}, {0.6982f, 3}, {0.8726f, 3}, {0.8728f, 4}, {2.0f, 4}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(c.left, ServiceCoDriver::CornerType(1, c.angle));
        EXPECT_EQ(c.left + 5, ServiceCoDriver::CornerType(2, -c.angle));
    }
    EXPECT_EQ(ServiceCoDriver::GRAVEL, ServiceCoDriver::ConvertToTagToMessage(KeNameHash("Gravel")));
    EXPECT_EQ(ServiceCoDriver::EASY_LEFT_0, ServiceCoDriver::ConvertToTagToMessage(KeNameHash("EasyLeft")));
    // Tags are matched by the hash of their exact spelling, so a lower-case g already makes the
    // tag unknown.
    EXPECT_EQ(ServiceCoDriver::NONE, ServiceCoDriver::ConvertToTagToMessage(KeNameHash("gravel")));
}

TEST_F(ServiceCoDriverTest, CloseCornersAreJoinedWithInto)
{
    Build(300, false);
    Corner(50, 0.2f);    // easy left
    Corner(60, -1.0f);   // hard right, 20 m (2 s at 10 m/s) later
    ServiceCoDriver coDriver(nullptr);
    Setup(coDriver);
    EXPECT_EQ(uint32_t(ServiceCoDriver::EASY_LEFT_0), m_events[50].m_uMessage);
    EXPECT_EQ(uint32_t(ServiceCoDriver::HARD_RIGHT), m_events[60].m_uMessage);
    // Starts at 80 m, 20 m before the first corner, and runs to about 120 m, where the second one
    // lies. The records hold the two corner messages; INTO is added between them during the drive.
    Drive(coDriver, 40, 10.0f, 4.0f);
    const std::vector<Msg> expected = {ServiceCoDriver::EASY_LEFT_0, ServiceCoDriver::INTO, ServiceCoDriver::HARD_RIGHT};
    EXPECT_EQ(expected, coDriver.GetSpoken());

    // Far apart, no "Into"; below 5 m/s nothing at all.
    ServiceCoDriver slow(nullptr);
    Setup(slow);
    // 49 m of driving leads from 80 m to 129 m, past both corners, so the silence comes from the
    // speed and not from a lack of calls.
    Drive(slow, 40, 4.9f, 10.0f);
    EXPECT_TRUE(slow.GetSpoken().empty());
}

TEST_F(ServiceCoDriverTest, AnEntryRepeatsOnlyAfterFifteenSeconds)
{
    Build(300, false);
    Corner(50, 0.6f);   // medium left
    ServiceCoDriver coDriver(nullptr);
    Setup(coDriver);
    // Parked in front of the corner at speed: called once, again after 15 s.
    for (unsigned int i = 0; i < 60 * 14; ++i)
        coDriver.Step(k_DT, 45, 10.0f, 90.0f);
    // The corner stays 10 m ahead during all 840 steps, so the cooldown of its entry is what holds
    // the count at one.
    EXPECT_EQ(1u, coDriver.GetSpoken().size());
    for (unsigned int i = 0; i < 60 * 2; ++i)
        coDriver.Step(k_DT, 45, 10.0f, 90.0f);
    // The total is now 16 seconds, past the repeat time but well short of a third call.
    EXPECT_EQ(2u, coDriver.GetSpoken().size());

    // A spline set after the last restart has no cooldowns yet: calls work
    // and nothing is read past the cooldowns kept.
    Build(400, false);
    Corner(100, 0.6f);
    ServiceCoDriver::SetupTrackSplineEvents(&m_spline, m_events.data(), uint32_t(m_events.size()),
                                            ServiceCoDriver::NONE, ServiceCoDriver::NONE);
    // No Restart follows here, unlike in Setup, so Step has to cope with a track whose cooldowns
    // were not made. Segment 95 is 10 m before the new corner, and its call is the third spoken in
    // all.
    coDriver.SetTrack(&m_spline, m_events.data(), uint32_t(m_events.size()));
    coDriver.Step(k_DT, 395, 10.0f, 790.0f);
    coDriver.Step(k_DT, 95, 10.0f, 190.0f);
    EXPECT_EQ(3u, coDriver.GetSpoken().size());
}

TEST_F(ServiceCoDriverTest, GetBackOnItOneInThreeAndNeverSoonAfterSlowUsDown)
{
    Build(20, false);
    ServiceCoDriver coDriver(nullptr);
    Setup(coDriver);
    unsigned int spoken = 0;
    const unsigned int k_REQUESTS = 600;
    for (unsigned int i = 0; i < k_REQUESTS; ++i)
    {
        // Cleared in each round so that this wait cannot refuse the request and the random choice
        // alone decides.
        coDriver.m_fCollisionCallCooldown = 0.0f;
        coDriver.PushMessage(ServiceCoDriver::GET_BACK_ON_IT);
        spoken += coDriver.GetQueueCount();
        // Takes the message out again, so each round adds 0 or 1 to the sum and not a growing
        // backlog.
        coDriver.UpdateQueue();
    }
    // 600 / 3 is 200, and 141 to 259 pass. The standard deviation of such a draw is about 11.5, so
    // the margin is some five times that.
    EXPECT_GT(spoken, k_REQUESTS / 3 - 60);
    EXPECT_LT(spoken, k_REQUESTS / 3 + 60);

    coDriver.Restart();
    coDriver.PushMessage(ServiceCoDriver::SLOW_US_DOWN);
    // Read while the message is still queued, so that speaking it makes up the one extra call
    // expected below.
    const size_t before = coDriver.GetSpoken().size();
    // 599 steps are just under 10 seconds. At one chance in three per request, this many refusals
    // can hardly be luck, so it is the earlier SLOW_US_DOWN that blocks them.
    for (unsigned int i = 0; i < 599; ++i)
    {
        coDriver.Step(k_DT, 0, 0.0f, 0.0f);
        coDriver.PushMessage(ServiceCoDriver::GET_BACK_ON_IT);
    }
    ASSERT_EQ(before + 1, coDriver.GetSpoken().size());
    EXPECT_EQ(ServiceCoDriver::SLOW_US_DOWN, coDriver.GetSpoken().back());
}

TEST_F(ServiceCoDriverTest, FinishOnACircuitOnlyInTheLastLapsSecondHalf)
{
    Build(200, true);
    ASSERT_EQ(1u, m_spline.m_bClosed);
    // Written after Build, which wipes the records, and on the same entry as the start, since a
    // lap ends where it begins.
    m_events[0].m_bFinish = 1;
    ServiceCoDriver coDriver(nullptr);
    Setup(coDriver);
    const float length = m_spline.GetTotalLength();
    // In a race of two laps, lap 1 fails even at 0.9 of the way round, while lap 2 fails at 0.4
    // and passes at 0.6. The last row counts distance on from the first lap: 1.6 lengths is 0.6
    // into the second.
    const struct
    {
        uint32_t lap;
        float along;
        unsigned int can;
    } k_CASES[] = {{1, 0.9f, 0}, {2, 0.4f, 0}, {2, 0.6f, 1}, {2, 1.6f, 1}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.along);
        coDriver.SetLaps(c.lap, 2);
        EXPECT_EQ(c.can, coDriver.GetCanPlayMessage(ServiceCoDriver::FINISH, c.along * length));
    }
    // After "Finish" nothing more is queued until the restart.
    coDriver.PushMessage(ServiceCoDriver::FINISH);
    coDriver.PushMessage(ServiceCoDriver::GO);
    EXPECT_EQ(1u, coDriver.GetQueueCount());
}

TEST_F(ServiceCoDriverTest, StageEventsCrestsSurfacesFinishAndFloorIt)
{
    Build(400, false);
    Corner(20, 0.3f);
    for (unsigned int i = 200; i < 204; ++i)
        m_events[i].m_fGradient = -0.6f;   // a crest: called once
    // The blend goes from 0 to 1 at entry 250, a change from the first surface passed below to the
    // second. That gives one GRAVEL call there and no TARMAC call at the start.
    for (unsigned int i = 250; i < 400; ++i)
        m_events[i].m_fSurfaceBlend = 1.0f;
    m_events[300].m_bFinish = 1;
    m_events[320].m_fGradient = -0.6f;     // after the finish: nothing
    ServiceCoDriver::SetupTrackSplineEvents(&m_spline, m_events.data(), uint32_t(m_events.size()),
                                            ServiceCoDriver::TARMAC, ServiceCoDriver::GRAVEL);
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (uint32_t i = 0; i < m_events.size(); ++i)
    {
        // 0xFFFFFFFF marks an entry without a call. Keeping entry and message as a pair makes an
        // extra, missing or moved call fail the comparison.
        if (m_events[i].m_uMessage != 0xFFFFFFFFu)
            found.push_back({i, m_events[i].m_uMessage});
    }
    // "FloorIt" 26 m after the apex that starts 220 m of straight free of calls.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {20, ServiceCoDriver::EASY_LEFT_0}, {33, ServiceCoDriver::FLOOR_IT}, {200, ServiceCoDriver::OVER_CREST},
        {250, ServiceCoDriver::GRAVEL},     {300, ServiceCoDriver::FINISH}};
    EXPECT_EQ(expected, found);
}

TEST(ServiceCoDriverStageTest, CallsOfTheFirstStage)
{
    // The fixed stage of seed 1, 1500 m, 60 m of road before the start.
    VehicleTestStage stage;
    ASSERT_EQ(1u, stage.Create(VehicleTestStage::FixedStage(1, 1500.0f, 60.0f)));
    const KeAITrackSplineResource& spline = stage.GetSpline();
    std::vector<ServiceCoDriver::SplineEvent> events(spline.m_uNumEntries);
    // Start and finish are distances along the spline, so the road before the start shifts both:
    // 60 + 1500 is 1560. This fills the records that the next call turns into messages, so the two
    // cannot be swapped.
    ServiceCoDriver::MakeEventsFromSpline(spline, 60.0f, 1560.0f, events.data(), uint32_t(events.size()));
    ServiceCoDriver::SetupTrackSplineEvents(&spline, events.data(), uint32_t(events.size()), ServiceCoDriver::GRAVEL,
                                            ServiceCoDriver::GRAVEL);
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (uint32_t i = 0; i < events.size(); ++i)
    {
        if (events[i].m_uMessage != 0xFFFFFFFFu)
            found.push_back({i, events[i].m_uMessage});
    }
    // Entry numbers are pinned along with the messages, so a change in how the stage is generated
    // or sampled fails here even when the rules for the calls stay the same.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {109, ServiceCoDriver::HARD_RIGHT},    {128, ServiceCoDriver::FLOOR_IT},   {373, ServiceCoDriver::HARD_LEFT},
        {424, ServiceCoDriver::HARD_RIGHT},    {495, ServiceCoDriver::EASY_RIGHT}, {639, ServiceCoDriver::MEDIUM_RIGHT},
        {735, ServiceCoDriver::EASY_LEFT},     {830, ServiceCoDriver::EASY_RIGHT_5}, {1014, ServiceCoDriver::HARD_LEFT},
        {1036, ServiceCoDriver::EASY_RIGHT_5}, {1147, ServiceCoDriver::HARD_RIGHT_8}, {1183, ServiceCoDriver::FINISH},
    };
    EXPECT_EQ(expected, found);
}
