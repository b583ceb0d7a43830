/*
 * Checks the wrong-way service of a two-car stage by setting what the road tracker reports instead
 * of driving the car. The first test turns the road's direction against the car and reads the
 * service's clock after each update. The second moves the tracked distance backwards until the
 * respot service, stepped right after the wrong-way service in each frame, counts a respot.
 */
#include "game/vehicle/ServiceWrongWay.h"

#include "game/vehicle/ServiceRespot.h"
#include "tests/game/vehicle/VehicleOnStage.h"

namespace
{
// The player's car (0) and an opponent (1).
using ServiceWrongWayTest = VehicleOnStage<2>;
}  // namespace

TEST_F(ServiceWrongWayTest, ClockRunsWhileTheCarFacesBackAndOnlyForThePlayer)
{
    ServiceWrongWay* wrongWay = m_cars[0].GetServiceWrongWay();
    ASSERT_NE(nullptr, wrongWay);
    EXPECT_EQ(wrongWay, m_cars[0].GetService(Vehicle::SERVICE_WRONG_WAY));
    EXPECT_EQ(nullptr, m_cars[1].GetService(Vehicle::SERVICE_WRONG_WAY)) << "an opponent has no wrong-way sign";
    KeAITrackSplineTracker& tracker = Tracker(0);
    const KeVector4 along = m_cars[0].GetCar()->GetWorldTransform().r[2];
    // The rows share one running clock, so their order matters. The first wrong update gives 0.51,
    // the 0.5 s step plus 0.01, and the next two add 0.5 each. The sideways vector has a dot
    // product of 0 with the car's direction, which still counts as wrong.
    const struct
    {
        const char* m_what;
        KeVector4 m_trackForward;
        float m_expected;  // after the update of 0.5 s
    } k_CASES[] = {
        {"with the road", along, 0.0f},
        {"turned against it starts the clock", along * -1.0f, 0.51f},
        {"and it runs on", along * -1.0f, 1.01f},
        {"across the road counts as wrong", KeVector4(along.z, 0.0f, -along.x, 0.0f), 1.51f},
        {"turned back stops it", along, 0.0f},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_what);
        tracker.m_vTrackForward = c.m_trackForward;
        m_cars[0].UpdateServices(0.5f);
        EXPECT_NEAR(c.m_expected, wrongWay->m_fWrongWayTime, 1e-5f);
    }
    // The free run polices nothing.
    m_cars[0].SetFreeRun(1);
    // The last row left the clock at 0, so without the free run this update would bring it to
    // 0.51.
    tracker.m_vTrackForward = along * -1.0f;
    m_cars[0].UpdateServices(0.5f);
    EXPECT_EQ(0.0f, wrongWay->m_fWrongWayTime);
}

TEST_F(ServiceWrongWayTest, DrivingTwentyMetresTheWrongWayRespots)
{
    KeAITrackSplineTracker& tracker = Tracker(0);
    ServiceRespot& respot = m_cars[0].GetRespot();
    const KeVector4 back = m_cars[0].GetCar()->GetWorldTransform().r[2] * -1.0f;
    const unsigned int before = m_cars[0].GetRespotCount();
    // Back along the road 1 m a frame, facing backwards, fast enough and on
    // the road so that nothing else asks for a respot.
    float d = 150.0f;
    unsigned int frames = 0;
    // The limit of 40 frames makes a respot that never comes fail the count below instead of
    // hanging the test.
    while (m_cars[0].GetRespotCount() == before && frames < 40)
    {
        tracker.m_vTrackForward = back;
        tracker.m_fDistanceAlong = d;
        tracker.m_fOutsideDistance = 0.0f;
        SetSpeed(0, 50.0f);
        m_cars[0].GetServiceWrongWay()->Update(0.1f);
        respot.Update(0.1f);
        d -= 1.0f;
        ++frames;
    }
    // Frame 21 is at 130 m, exactly 20 m back, which is not yet enough.
    EXPECT_EQ(22u, frames) << "turned at 150 m, more than 20 m back at 129 m";
}
