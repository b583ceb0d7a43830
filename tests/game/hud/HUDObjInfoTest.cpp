/*
 * Checks the race information display: speed, gear, distance, rev needle, timed rows, corner
 * calls, warnings and the pause, respot and camera buttons. Each test writes race state into the
 * subject, runs the fixture's Update and reads back the texts, the controls or the rows of a
 * message stack. Rows carry text ids and not strings, so a row stays in place while the text
 * behind its id changes. Button events and the gamepad go out through the static HUDLink pointer
 * and do nothing while it is null.
 */
#include "game/hud/HUDObjInfo.h"

#include "engine/app/KeGamepad.h"
#include "engine/app/KeInputManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/HUDKeys.h"
#include "game/hud/HUDLink.h"
#include "game/track/HUDSubject.h"
#include "tests/game/hud/HUDTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A subject that logs the split news it hears.
struct LoggingSubject : public HUDSubject
{
    // Keeps each difference with its split index, so a test can tell which splits were announced
    // and which were passed over.
    void OnSplitTimeShown(float difference, unsigned int split) override { m_splits.push_back({difference, split}); }
    std::vector<std::pair<float, unsigned int>> m_splits;
};

class RecordingLink : public HUDLink
{
public:
    unsigned int GetWorldExists() override { return 1; }
    void Pause() override { m_log.push_back("pause"); }
    void RespotPlayer() override { m_log.push_back("respot"); }
    // Four characters keep two decimals, so a blend of 0.3 s is logged as "camera 0.30".
    void NextCamera(float blend) override { m_log.push_back("camera " + std::to_string(blend).substr(0, 4)); }
    std::vector<std::string> m_log;
};

class HUDObjInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HUDTestContent content;
        HUDTestContent::Node root = HUDTestContent::Canvas("info");
        root.m_children.push_back(HUDTestContent::MakeNode("needle", "image", 600, 600, 10, 80));
        root.m_children.push_back(HUDTestContent::Held("pause", "pause", 1180, 20));
        // The control's name and its event differ here, and the button test relies on that: only
        // the event may respot the player.
        root.m_children.push_back(HUDTestContent::Held("respot", "RESPOT_EVENT", 1180, 140));
        root.m_children.push_back(HUDTestContent::Held("camera", "camera", 1180, 260));
        root.m_children.push_back(HUDTestContent::MakeNode("timer", "text"));
        root.m_children.push_back(HUDTestContent::Stack("infostack"));
        root.m_children.push_back(HUDTestContent::Stack("messagestack"));
        root.m_children.push_back(HUDTestContent::Stack("driftstack"));
        root.m_children.push_back(HUDTestContent::Stack("cornerstack"));
        content.AddLayout("info", root);
        // The speed and distance texts are built from a format and a separate unit string, so both
        // must be registered for a text to come out.
        content.AddString("INFO_SPEED", "%d %s", "%d %s");
        content.AddString("UNIT_KMH", "km/h", "км/ч");
        content.AddString("UNIT_MPH", "mph", "миль/ч");
        content.AddString("INFO_DISTANCE", "%.2f %s");
        content.AddString("UNIT_KM", "km");
        content.AddString("OUT_OF_FORMAT", "Lap %u of %u");
        content.AddString("DRIFT_FORMAT", "Drift %d m");
        content.AddString("GEAR_REVERSE", "R");
        content.AddString("GEAR_NEUTRAL", "N");
        m_pack = content.Register();
        // The overlay registers these for the whole run.
        for (unsigned int id : {HUDKeys::INFO_SPEED, HUDKeys::INFO_GEAR, HUDKeys::INFO_DISTANCE, HUDKeys::INFO_TIME,
                                HUDKeys::INFO_TARGET, HUDKeys::INFO_SPLIT, HUDKeys::INFO_LEAD, HUDKeys::INFO_AMEND,
                                HUDKeys::INFO_DRIFT})
            HUDTestContent::SetText(id, "");
        // Built only once the layout and the strings are registered, as the constructor looks its
        // controls up in the layout.
        m_info = std::make_unique<HUDObjInfo>("info");
        ASSERT_NE(nullptr, m_info->GetControl());
        // The subject is attached before the reset and restart below, so both find the race state
        // in place.
        m_info->m_pSubject = &m_subject;
        m_info->SetTargetAlpha(1.0f, 1);
        m_info->OnReset();
        m_info->OnRestart();
    }
    void TearDown() override
    {
        HUDLink::ms_pLink = nullptr;
        // Destroyed here, while the subject it points at and the managers still exist.
        m_info.reset();
    }
    HUDMessageStack& Stack(HUDObjInfo::ePos pos) { return *m_info->GetStack(pos); }
    // The object's frame, then the tree's own walk (which the scene node runs in the game).
    void Update(float dt = 1.0f / 60.0f)
    {
        m_info->Update(dt);
        m_info->GetControl()->StartTraverseUpdate(dt);
    }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    LoggingSubject m_subject;
    std::unique_ptr<HUDObjInfo> m_info;
};
}  // namespace

TEST_F(HUDObjInfoTest, SpeedGearDistanceAndNeedleComeFromTheSubject)
{
    ASSERT_NE(nullptr, m_info->m_pRPMNeedle.Get());
    for (unsigned int pos = 0; pos < HUDObjInfo::POS_COUNT; ++pos)
        EXPECT_NE(nullptr, m_info->GetStack(HUDObjInfo::ePos(pos)));
    m_subject.m_fSpeedMPH = 100.0f;
    m_subject.m_iGear = -1;
    // What is left is 3500 - 1000 = 2500 metres, shown as 2.50 km.
    m_subject.m_fFinishLineDistance = 3500.0f;
    m_subject.m_fDistanceAlongTrack = 1000.0f;
    Update();
    EXPECT_EQ("160 km/h", HUDTestContent::Text(HUDKeys::INFO_SPEED)) << "100 mph in kilometres, truncated";
    EXPECT_EQ("R", HUDTestContent::Text(HUDKeys::INFO_GEAR));
    EXPECT_EQ("2.50 km", HUDTestContent::Text(HUDKeys::INFO_DISTANCE));

    const struct
    {
        // The needle sweeps 288 degrees centred on upright, -144 + 288 * rpm / max, so half the
        // range stands at 0. Revs above the maximum stop at 144, and a maximum of 0 leaves the
        // needle at its lowest place instead of dividing by it.
        float m_fRPM, m_fMax, m_fDegrees;
    } k_NEEDLE[] = {{0.0f, 8000.0f, -144.0f}, {4000.0f, 8000.0f, 0.0f}, {9000.0f, 8000.0f, 144.0f},
                    {5000.0f, 0.0f, -144.0f}};
    for (const auto& n : k_NEEDLE)
    {
        m_subject.m_fRPM = n.m_fRPM;
        m_subject.m_fMaxRPM = n.m_fMax;
        Update();
        // The rotation is held in radians; 57.29578 turns it into degrees.
        EXPECT_NEAR(n.m_fDegrees, m_info->m_pRPMNeedle->m_localTransform.m_fRotation * 57.29578f, 1e-3f)
            << n.m_fRPM << " of " << n.m_fMax;
    }

    m_subject.m_iGear = 3;
    // On a looped track the same text id shows laps in place of the distance to the finish.
    m_subject.m_bLooped = 1;
    m_subject.m_uLap = 2;
    m_subject.m_uNumLaps = 3;
    Update();
    EXPECT_EQ("3", HUDTestContent::Text(HUDKeys::INFO_GEAR));
    EXPECT_EQ("Lap 2 of 3", HUDTestContent::Text(HUDKeys::INFO_DISTANCE));
}

TEST_F(HUDObjInfoTest, PersistentRowsAreMadeOnceAndTheTargetReadsNoTimeWithoutOne)
{
    m_subject.m_fTimer = 65.25f;
    m_subject.m_fTargetTime = 0.0f;
    // Thirty frames would pile up rows if an update pushed a new one instead of finding the row
    // already there.
    for (int frame = 0; frame < 30; ++frame)
        Update();
    HUDMessageStack& info = Stack(HUDObjInfo::POS_INFO);
    ASSERT_EQ(2u, info.GetRowCount()) << "time and target, updated in place";
    EXPECT_EQ(HUDKeys::INFO_TIME, info.GetRow(0).m_uText);
    EXPECT_EQ(1.2f, info.GetRow(0).m_fIconScale);
    // 65.25 seconds is 1 minute, 5 seconds and 250 thousandths.
    EXPECT_EQ("1:05:250", HUDTestContent::Text(HUDKeys::INFO_TIME));
    EXPECT_EQ("- : - - : - - -", HUDTestContent::Text(HUDKeys::INFO_TARGET));
    // A target that arrives later replaces the dashes in the same row.
    m_subject.m_fTargetTime = 90.0f;
    Update();
    EXPECT_EQ("1:30:000", HUDTestContent::Text(HUDKeys::INFO_TARGET));
}

TEST_F(HUDObjInfoTest, SplitsShowOnePerUpdateAndATargetOfZeroAdvancesUnseen)
{
    m_subject.m_bTargetFromGhost = 1;
    m_subject.m_fTargetSplitTimes[0] = 0.0f;
    m_subject.m_fTargetSplitTimes[1] = 20.0f;
    m_subject.m_fTargetSplitTimes[2] = 30.0f;
    // Lets the lasting rows appear first, so that the count taken next is a baseline and whatever
    // comes on top of it is a split.
    Update();
    const unsigned int rows = Stack(HUDObjInfo::POS_INFO).GetRowCount();
    // Three checkpoints in one frame.
    m_subject.m_fSplitTimes[0] = 9.0f;
    m_subject.m_fSplitTimes[1] = 19.5f;
    m_subject.m_fSplitTimes[2] = 31.0f;
    const struct
    {
        // The first update passes split 0, which has no target, without a row. The second shows
        // split 1 and the third split 2. The fourth finds nothing new and must change neither
        // number.
        unsigned int m_uNext;
        unsigned int m_uRows;
    } k_STEPS[] = {{1, 0}, {2, 1}, {3, 2}, {3, 2}};
    for (const auto& step : k_STEPS)
    {
        Update();
        EXPECT_EQ(step.m_uNext, m_info->m_uNextSplit);
        EXPECT_EQ(rows + step.m_uRows, Stack(HUDObjInfo::POS_INFO).GetRowCount());
    }
    ASSERT_EQ(2u, m_subject.m_splits.size()) << "the split without a target is not shown";
    // The difference is own time less target: 19.5 - 20 = -0.5, so negative means ahead.
    EXPECT_NEAR(-0.5f, m_subject.m_splits[0].first, 1e-5f);
    EXPECT_EQ(1u, m_subject.m_splits[0].second);
    const HUDMessageStack::Row& ahead = Stack(HUDObjInfo::POS_INFO).GetRow(rows);
    EXPECT_EQ(HUDKeys::ICON_SPLIT_AHEAD, ahead.m_uIcon);
    EXPECT_EQ(1.0f, ahead.m_colour.c[1]) << "green ahead";
    EXPECT_EQ(6.5f, ahead.m_fEnd);
    const HUDMessageStack::Row& behind = Stack(HUDObjInfo::POS_INFO).GetRow(rows + 1);
    EXPECT_EQ(HUDKeys::ICON_SPLIT_BEHIND, behind.m_uIcon);
    EXPECT_NEAR(0.92f, behind.m_colour.c[0], 1e-6f) << "red behind";
    // The text now holds the later split, 31 - 30 = 1 second; the icon and the colour tell ahead
    // from behind.
    EXPECT_EQ("0:01:000", HUDTestContent::Text(HUDKeys::INFO_SPLIT)) << "no sign for a ghost's split";
}

TEST_F(HUDObjInfoTest, TheFinalLapIsAnnouncedOnceAndEveryNewLapClearsTheSplits)
{
    m_subject.m_bLooped = 1;
    m_subject.m_uNumLaps = 3;
    m_subject.m_uLap = 1;
    // Resets again now that the subject is looped and on lap 1, so the change to lap 2 is the
    // first one after the reset.
    m_info->OnReset();
    m_subject.m_fSplitTimes[0] = 5.0f;
    m_subject.m_fTargetSplitTimes[0] = 6.0f;
    Update();
    EXPECT_EQ(1u, m_info->m_uNextSplit);
    m_subject.m_uLap = 2;
    Update();
    // The subject still holds its split time of 5 here, so the update that clears the state must
    // not take that split again at once.
    EXPECT_EQ(0u, m_info->m_uNextSplit) << "an earlier lap clears the split state";
    EXPECT_EQ(0u, Stack(HUDObjInfo::POS_CENTRE).GetRowCount()) << "and announces nothing";
    m_subject.m_uLap = 3;
    // The lap stays at 3 through ten frames, yet only the change to it may push the row.
    for (int frame = 0; frame < 10; ++frame)
        Update();
    ASSERT_EQ(1u, Stack(HUDObjInfo::POS_CENTRE).GetRowCount());
    EXPECT_EQ(HUDKeys::FINAL_LAP_TEXT, Stack(HUDObjInfo::POS_CENTRE).GetRow(0).m_uText);
    EXPECT_EQ(1u, Stack(HUDObjInfo::POS_CENTRE).GetRow(0).m_uEffect) << "zooms in";
}

TEST_F(HUDObjInfoTest, APenaltyThenAnEqualBonusRemovesTheAmendmentRow)
{
    Update();
    const unsigned int rows = Stack(HUDObjInfo::POS_INFO).GetRowCount();
    // A positive amendment is time added, a penalty; a negative one is a bonus.
    m_subject.m_fTimeAmend = 5.0f;
    Update();
    ASSERT_EQ(rows + 1, Stack(HUDObjInfo::POS_INFO).GetRowCount());
    EXPECT_EQ(HUDKeys::ICON_PENALTY, Stack(HUDObjInfo::POS_INFO).GetRow(rows).m_uIcon);
    EXPECT_EQ("0:05:000", HUDTestContent::Text(HUDKeys::INFO_AMEND));
    m_subject.m_fTimeAmend = -2.0f;
    Update();
    // Read at the same index as before: the sign swaps the icon within the row and adds no second
    // one.
    EXPECT_EQ(HUDKeys::ICON_BONUS, Stack(HUDObjInfo::POS_INFO).GetRow(rows).m_uIcon);
    // Penalties and bonuses that cancel out leave nothing to show, so the row goes away instead of
    // reading zero.
    m_subject.m_fTimeAmend = 0.0f;
    Update();
    EXPECT_EQ(rows, Stack(HUDObjInfo::POS_INFO).GetRowCount());
}

TEST_F(HUDObjInfoTest, EachCornerCallGetsItsOwnRowWithItsDuration)
{
    HUDMessageStack& corners = Stack(HUDObjInfo::POS_CORNERS);
    // Calls 5 to 9 last as long as calls 0 to 4.
    const float k_DURATIONS[10] = {2.0f, 2.0f, 2.5f, 2.75f, 3.25f, 2.0f, 2.0f, 2.5f, 2.75f, 3.25f};
    for (unsigned int call = 0; call < 10; ++call)
    {
        // Emptied for each call, so that row 0 is the row of the call under test.
        corners.Reset();
        m_subject.m_uCoDriverCall = call;
        Update();
        ASSERT_EQ(1u, corners.GetRowCount());
        EXPECT_EQ(k_DURATIONS[call], corners.GetRow(0).m_fEnd) << call;
        EXPECT_EQ(HUDKeys::GetCornerIcon(call), corners.GetRow(0).m_uIcon);
    }
    corners.Reset();
    m_subject.m_uCoDriverCall = 4;
    Update();
    // The subject still holds call 4, and each update that finds a call pushes a row. Corner rows
    // are not merged as the lasting rows are.
    Update();
    EXPECT_EQ(2u, corners.GetRowCount()) << "the same call twice is two rows";
    m_subject.m_bShowNavIcons = 0;
    Update();
    EXPECT_EQ(2u, corners.GetRowCount()) << "no icons while navigation icons are off";
}

TEST_F(HUDObjInfoTest, WrongWayStaysBrieflyAfterItsLastPush)
{
    HUDMessageStack& centre = Stack(HUDObjInfo::POS_CENTRE);
    m_subject.m_fWrongWayTime = 2.0f;
    // Three seconds of pushes, longer than the row lives by itself, so it lasts only because each
    // push renews it.
    for (int frame = 0; frame < 60; ++frame)
        Update(0.05f);
    ASSERT_EQ(1u, centre.GetRowCount()) << "one row while the condition lasts";
    // Half a second of wrong way is too short to push the row, so its remaining time starts to run
    // out from here.
    m_subject.m_fWrongWayTime = 0.5f;
    // The last push's frame has already counted 0.05 s.
    for (int frame = 0; frame < 6; ++frame)
        Update(0.05f);
    EXPECT_EQ(1.0f, centre.GetRowStrength(0)) << "full strength 0.35 s after the last push";
    for (int frame = 0; frame < 5; ++frame)
        Update(0.05f);
    ASSERT_EQ(1u, centre.GetRowCount());
    EXPECT_GT(1.0f, centre.GetRowStrength(0)) << "fading 0.6 s after it";
    // 0.05 s already counted and 14 frames of 0.05 s since make 0.75 s.
    for (int frame = 0; frame < 3; ++frame)
        Update(0.05f);
    EXPECT_EQ(0u, centre.GetRowCount()) << "gone 0.75 s after it";
}

TEST_F(HUDObjInfoTest, ButtonsAreDisabledInGraphicsDetectionAndReachTheWorld)
{
    Update();
    EXPECT_EQ(1u, m_info->m_pPauseButton->m_uVisible);
    m_subject.m_bGraphicsDetect = 1;
    Update();
    EXPECT_EQ(0u, m_info->m_pPauseButton->m_uVisible);
    EXPECT_EQ(0u, m_info->m_pRespotButton->m_uVisible);
    EXPECT_EQ(0u, m_info->m_pCameraButton->m_uVisible);
    m_subject.m_bGraphicsDetect = 0;
    // Only the camera is refused, so the respot button has to come back while the camera button
    // stays hidden.
    m_subject.m_bAllowCamera = 0;
    Update();
    EXPECT_EQ(1u, m_info->m_pRespotButton->m_uVisible);
    EXPECT_EQ(0u, m_info->m_pCameraButton->m_uVisible);

    KeUITouch touch;
    // Sent while the link pointer is still null, so it must not appear in the log below.
    m_info->OnTouch(touch, nullptr, KeNameHash("pause"));
    RecordingLink link;
    HUDLink::ms_pLink = &link;
    m_info->OnTouch(touch, nullptr, KeNameHash("pause"));
    m_info->OnTouch(touch, nullptr, HUDKeys::RESPOT_EVENT);
    m_info->OnTouch(touch, nullptr, KeNameHash("camera"));
    // Hashes the control's name and not its event, so it must add nothing after the camera entry.
    m_info->OnTouch(touch, nullptr, KeNameHash("respot"));
    const std::vector<std::string> expected = {"pause", "respot", "camera 0.30"};
    EXPECT_EQ(expected, link.m_log) << "nothing without a world; the respot control's own name is no event";
}

// A game controller's camera button (Y) changes the camera the update it goes
// down, each press once, and only in a race world; the other buttons do not.
TEST_F(HUDObjInfoTest, AControllersCameraButtonChangesTheCameraOncePerPress)
{
    KeInputManager::Open(KeInputManagerCreationParams());
    ASSERT_NE(nullptr, g_pInputManager);
    // Two gamepads, to show that a press on either of them counts.
    g_pInputManager->m_uNumGamepads = 2;
    const auto frame = [this](unsigned int first, unsigned int second) {
        const unsigned int buttons[2] = {first, second};
        for (unsigned int i = 0; i < 2; ++i)
        {
            // The old buttons are moved to the previous field before the new ones are written; a
            // press is a bit that is set now and was not set before.
            g_pInputManager->m_gamepads[i].m_uButtonsPrev = g_pInputManager->m_gamepads[i].m_uButtons;
            g_pInputManager->m_gamepads[i].m_uButtons = buttons[i];
        }
        Update();
    };
    frame(KeGamepad::eButton_Y, 0);
    // Y is let go before the link is set, so the first press in the table is a new one and not a
    // button still held.
    frame(0, 0);
    RecordingLink link;
    HUDLink::ms_pLink = &link;
    const unsigned int y = KeGamepad::eButton_Y;
    const unsigned int a = KeGamepad::eButton_A;
    // The camera changes on the first press, on Y pressed together with A, and on the second
    // gamepad's Y. The held frame, the release and A alone add nothing, which leaves three
    // entries.
    const unsigned int presses[][2] = {{y, 0}, {y, 0}, {0, 0}, {y | a, 0}, {0, y}, {a, 0}};
    for (const auto& p : presses)
        frame(p[0], p[1]);
    // The input manager was opened by this test alone, so it is emptied and closed here and not in
    // TearDown.
    g_pInputManager->m_uNumGamepads = 0;
    KeInputManager::Close();
    const std::vector<std::string> expected = {"camera 0.30", "camera 0.30", "camera 0.30"};
    EXPECT_EQ(expected, link.m_log) << "the press without a world changed nothing";
}
