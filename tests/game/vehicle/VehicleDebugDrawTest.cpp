/*
 * Checks what the vehicle debug views emit with their exposed switches on and off. A Recorder puts
 * itself in the static hooks of the text and shape renderers and keeps what arrives, while a
 * Switch changes one exposed bool until its scope ends. The tests give a car, a co-driver or a
 * ghost playback known values, call RenderDebug and compare the record with the expected lines,
 * labels, spheres and quads. The Recorder has to exist before the call it should capture, and
 * Clear separates one call's output from the next.
 */
#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsVariable.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDebugText.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
struct Label
{
    std::string text;
    KeVector4 position;
};

// Takes every debug line, label and shape instead of the screen.
class Recorder : public VehicleDebugText, public KeCollisionDebugRenderer
{
public:
    // Both hooks are static and the destructor sets them to null, not to their previous value, so
    // only one Recorder may live at a time. A nested one would leave the outer one without input.
    Recorder()
    {
        VehicleDebugText::ms_pCapture = this;
        KeCollisionDebugRenderer::ms_renderer = this;
    }
    ~Recorder() override
    {
        VehicleDebugText::ms_pCapture = nullptr;
        KeCollisionDebugRenderer::ms_renderer = nullptr;
    }
    void OnLine(const char* text) override { lines.emplace_back(text); }
    void OnText3D(const char* text, const KeVector4& position, const VehicleDebugText::Colour&) override
    {
        labels.push_back({text, position});
    }
    void KeCollisionDebugPushMaterial(unsigned int) override {}
    void KeCollisionDebugPopMaterial() override {}
    void KeCollisionDebugAxis(const KeMatrix4&, const KeCollisionDebugRenderer::Colour&, float) override { ++others; }
    void KeCollisionDebugBox(const KeMatrix4&, const KeVector4&, const KeCollisionDebugRenderer::Colour&) override
    {
        ++others;
    }
    // Keeps only the first two points, which the ghost test reads as the start and end of a path
    // segment.
    void KeCollisionDebugQuad(const KeVector4* p, const KeCollisionDebugRenderer::Colour&) override
    {
        quads.push_back({p[0], p[1]});
    }
    void KeCollisionDebugSphere(const KeMatrix4& m, float radius, const KeCollisionDebugRenderer::Colour&) override
    {
        spheres.push_back({m.r[3], radius});
    }
    void Clear()
    {
        lines.clear();
        labels.clear();
        quads.clear();
        spheres.clear();
        others = 0;
    }

    std::vector<std::string> lines;
    std::vector<Label> labels;
    std::vector<std::pair<KeVector4, KeVector4>> quads;  // the segment's two ground points
    std::vector<std::pair<KeVector4, float>> spheres;
    unsigned int others = 0;
};

// Sets a debug switch by its exposed path for one scope.
class Switch
{
public:
    Switch(const char* path, bool on)
    {
        // A fatal gtest ASSERT cannot be used in a constructor. If the lookup gives null, the test
        // is marked failed but runs on, and m_value points at m_dummy so that the write here and
        // the restore later have a valid target.
        KeExposedVarsVariable* v = KeExposedVarsManager::GetInstance()->FindVariable(path);
        EXPECT_NE(nullptr, v) << path;
        // The cast is unchecked, so the path must name a bool variable. Since m_value may point
        // into this object, a Switch must not be copied.
        m_value = v ? static_cast<bool*>(v->m_pValue) : &m_dummy;
        m_old = *m_value;
        *m_value = on;
    }
    // Restores the value found, not false, so nested switches on one path unwind correctly.
    ~Switch() { *m_value = m_old; }

private:
    bool* m_value;
    bool m_old = false;
    bool m_dummy = false;
};

// Compares whole lines, so number formatting counts: 12.5 has to appear as "m_fTimer: 12.50".
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Leaves w out of the comparison.
void ExpectNear(const KeVector4& expected, const KeVector4& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-4f);
    EXPECT_NEAR(expected.y, actual.y, 1e-4f);
    EXPECT_NEAR(expected.z, actual.z, 1e-4f);
}
}  // namespace

TEST(VehicleDebugDrawTest, EachServiceListsItsFieldsOnlyWhenItsSwitchIsOn)
{
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
    const VehicleDatabase::Car record = VehicleTest::MakeCar();
    Vehicle car;
    ASSERT_EQ(1u, car.Create(record, scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))));
    ASSERT_EQ(1u, car.CreateServices(1));
    VehicleServiceSet& services = *car.GetServices();

    ServiceStats& stats = car.GetStats();
    // The fractions set here, such as 33.25 and 0.75, are exact in binary, so the printed decimals
    // involve no rounding. Fields expected below but not set here, such as m_fBehindSplitTimes[1]
    // at -1.00, must keep the value they have after CreateServices.
    stats.m_bStatsActive = 1;
    stats.m_bIsPositionGoal = 0;
    stats.m_fTimer = 12.5f;
    stats.m_fSplitTimes[1] = 33.25f;
    stats.m_fCpDists[2] = 750.0f;
    stats.m_uNumLaps = 3;
    ServiceDamage& damage = *services.GetDamage();
    // The view prints the second member first and the first one as seconds: {1.5, 0.25} becomes
    // "Body Front: 0.2500 (1.5000s)".
    damage.m_Damage[ServiceDamage::TYPE_BODY_FRONT] = ServiceDamage::Damage{1.5f, 0.25f};
    ServiceCollisionListener& listener = *services.GetCollisionListener();
    listener.m_bHadCollisionLastFrame = 1;
    listener.m_uLastCollisionMaterialType = 17;
    listener.m_fScrapeTimer = 0.75f;

    const struct
    {
        const char* path;
        // The exact number of lines, heading included, so a field added to or dropped from a view
        // must be matched here. The damage view has one line per damage type after its heading.
        size_t count;
        std::vector<std::string> lines;  // the heading first
    } cases[] = {
        {"Game/Services/Stats/Render Debug",
         29,
         {"-- Service Stats--", "m_bStatsActive: True", "m_bIsPositionGoal: False", "m_fTimer: 12.50",
          "m_fSplitTimes[1]: 33.25", "m_fBehindSplitTimes[1]: -1.00", "m_fCpDists[2]: 750.00", "m_uNumLaps: 3"}},
        {"Game/Services/Damage/Render Debug",
         1 + ServiceDamage::k_TYPE_COUNT,
         {"-- Service Damage--", "Body Front: 0.2500 (1.5000s)"}},
        {"Game/Services/Collision/Render Debug",
         7,
         {"-- Service Collision--", "m_bHadCollisionLastFrame: True", "m_uLastCollisionMaterialType: 17",
          "m_fScrapeTimer: 0.75", "m_bodiesKnockedOverNum: 0"}},
    };
    Recorder recorder;
    car.RenderDebug(1);
    EXPECT_TRUE(recorder.lines.empty()) << "every switch starts off";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Goes off again at the end of each pass, so just one service is switched on at a time and
        // the exact count also shows that the others stay silent.
        Switch on(c.path, true);
        recorder.Clear();
        car.RenderDebug(0);
        EXPECT_TRUE(recorder.lines.empty()) << "the car's own switch is off";
        car.RenderDebug(1);
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_EQ(c.count, recorder.lines.size());
        EXPECT_EQ(c.lines.front(), recorder.lines.front());
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(recorder.lines, line)) << line;
        EXPECT_TRUE(recorder.spheres.empty() && recorder.quads.empty() && recorder.labels.empty());
    }
}

namespace
{
// A straight road of 2 m entries along +z with empty event records.
struct Road
{
    explicit Road(unsigned int count)
    {
        KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
        for (unsigned int i = 0; i < count; ++i)
        {
            KeAITrackSplineResource::CreateEntry e;
            e.m_vPosition = KeVector4(0.0f, 0.0f, 2.0f * float(i), 1.0f);
            e.m_fWidthLeft = e.m_fWidthRight = 4.0f;
            points.Add(e);
        }
        spline.CreateFromPoints(points, 0, 0.1f, 20.0f);
        // Sized by the spline's own entry count, not by the count asked for, so that each spline
        // entry has an event record.
        events.assign(spline.m_uNumEntries, ServiceCoDriver::SplineEvent());
    }
    KeAITrackSplineResource spline;
    std::vector<ServiceCoDriver::SplineEvent> events;
};
}  // namespace

TEST(VehicleDebugDrawTest, CoDriverMarksOnlyEntriesWithACallAndLabelsSteepOnes)
{
    // Declared before the co-driver, which is handed raw pointers into it, so it is destroyed
    // after the co-driver. The indices used below go up to 9 and must stay inside events.
    Road road(12);
    road.events[3].m_uMessage = ServiceCoDriver::OVER_CREST;
    road.events[6].m_uMessage = ServiceCoDriver::HARD_RIGHT;
    road.events[6].m_fGradient = 0.1f;
    // Only the size of a gradient decides on a label: -0.5 passes the limit of 0.4, while 0.1 and
    // 0.3 stay below it.
    road.events[8].m_fGradient = -0.5f;
    road.events[9].m_fGradient = 0.3f;
    ServiceCoDriver coDriver(nullptr);
    coDriver.SetTrack(&road.spline, road.events.data(), uint32_t(road.events.size()));
    // The spline came after the last Restart: no cooldowns yet, and none may be read.

    {
        Switch markers("Game/Services/CoDriver/Render Debug", true);
        Switch gradients("Game/Services/CoDriver/Render Gradients", true);
        coDriver.RenderDebug();  // no shape renderer: nothing, and no crash
    }
    // Created only now, so that the call above ran with a null shape renderer.
    Recorder recorder;
    coDriver.RenderDebug();
    EXPECT_TRUE(recorder.labels.empty() && recorder.spheres.empty()) << "both switches off";
    {
        Switch markers("Game/Services/CoDriver/Render Debug", true);
        coDriver.RenderDebug();
        // Entries 3 and 6 carry a call. Entries 8 and 9 have only a gradient and must get no
        // marker.
        ASSERT_EQ(2u, recorder.spheres.size());
        ASSERT_EQ(2u, recorder.labels.size());
        const KeMatrix4& e3 = road.spline.m_pEntries[3].m_mCentreLine;
        ExpectNear(e3.r[3], recorder.spheres[0].first);
        EXPECT_EQ("Event: OverCrest (16)", recorder.labels[0].text);
        // The label sits half a unit from the entry's centre along the r[1] axis of its matrix,
        // clear of the sphere's centre.
        ExpectNear((e3.r[3] + e3.r[1] * 0.5f), recorder.labels[0].position);
        EXPECT_EQ("Event: HardRight (9)", recorder.labels[1].text);
        ExpectNear(road.spline.m_pEntries[6].m_mCentreLine.r[3], recorder.spheres[1].first);
    }
    recorder.Clear();
    {
        Switch gradients("Game/Services/CoDriver/Render Gradients", true);
        coDriver.RenderDebug();
        EXPECT_TRUE(recorder.spheres.empty());
        ASSERT_EQ(1u, recorder.labels.size()) << "only beyond the smallest labelled gradient, 0.4";
        EXPECT_EQ("Grad: -0.500", recorder.labels[0].text);
    }
}

namespace
{
// Frame i lies at (i, 0, 5i) at time 0.5i, so the expected points can be worked out from the index
// alone. A count of 0 gives a ghost without frames.
GameSaveDataGhost StraightGhost(unsigned int count)
{
    GameSaveDataGhost ghost;
    for (unsigned int i = 0; i < count; ++i)
        ghost.m_frames.push_back(ServiceRecordGhost::EncodeFrame(
            0.5f * float(i), KeMatrix4::Translation(KeVector4(float(i), 0.0f, 5.0f * float(i), 1.0f)),
            uint16_t(i == 0)));
    ghost.m_uCarHash = 7;
    return ghost;
}
}  // namespace

TEST(VehicleDebugDrawTest, GhostPathHasTenSegmentsPerFramePairAndASpherePerInnerFrame)
{
    Recorder recorder;
    for (unsigned int count : {0u, 2u, 3u, 6u})
    {
        SCOPED_TRACE(count);
        const GameSaveDataGhost ghost = StraightGhost(count);
        VehicleGhost playback;
        // With no frames OnRestart is skipped, which covers drawing a playback that was never
        // started.
        if (count)
        {
            ASSERT_EQ(1u, playback.OnRestart(&ghost));
        }
        recorder.Clear();
        playback.RenderDebug();
        EXPECT_TRUE(recorder.quads.empty() && recorder.spheres.empty()) << "switch off";

        Switch on("Game/Services/Ghost/Show Debug", true);
        playback.RenderDebug();
        // The last frame pair is not drawn: 6 frames give 4 spheres and 40 quads, ending at frame
        // 4. The test for fewer than 3 keeps the unsigned subtraction from wrapping when count is
        // 0.
        const size_t inner = count < 3 ? 0 : count - 2;
        ASSERT_EQ(10 * inner, recorder.quads.size());
        ASSERT_EQ(inner, recorder.spheres.size());
        for (size_t i = 0; i < inner; ++i)
        {
            const KeVector4 frame(float(i + 1), 0.0f, 5.0f * float(i + 1), 1.0f);
            const KeVector4 previous(float(i), 0.0f, 5.0f * float(i), 1.0f);
            ExpectNear(frame, recorder.spheres[i].first);
            EXPECT_EQ(0.25f, recorder.spheres[i].second);
            // Each pair's path runs unbroken from the previous frame to this one.
            ExpectNear(previous, recorder.quads[10 * i].first);
            // Ten quads belong to each pair, so quad 10i starts at frame i and quad 10i + 9 ends
            // at frame i + 1.
            ExpectNear(frame, recorder.quads[10 * i + 9].second);
            for (size_t k = 1; k < 10; ++k)
                ExpectNear(recorder.quads[10 * i + k - 1].second, recorder.quads[10 * i + k].first);
        }
    }
}
