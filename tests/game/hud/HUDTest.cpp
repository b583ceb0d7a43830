/*
 * Runs a HUD over layouts built in memory and checks which slots each mode, pause, reset and
 * disable switch shows. The fixture registers the layouts, creates the HUD and gives it a subject
 * that logs its updates, in that order. The tests tell two values apart: the target alpha, where a
 * slot's fade is heading, and the current alpha, which a fading slot reaches only through Update.
 * Fill swaps a logging object into the results or pause slot, so that resets can be counted.
 */
#include "game/hud/HUD.h"
#include "game/hud/HUDObjUniqueIntro.h"
#include "game/hud/HUDObjUniquePause.h"
#include "game/hud/HUDObjUniqueResults.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsVariable.h"
#include "engine/scene/KeSceneNodeBase.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/hud/HUDObjBase.h"
#include "game/track/HUDSubject.h"
#include "tests/game/hud/HUDTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Keeps the dt of each update, so a test can count how often the HUD drove its subject.
struct CountingSubject : public HUDSubject
{
    void Update(float dt) override { m_updates.push_back(dt); }
    std::vector<float> m_updates;
};

// An object standing in a slot the test fills: logs its resets.
class SlotObject : public HUDObjBase
{
public:
    SlotObject() : HUDObjBase("slot", HUDTestContent::k_PREFIX, nullptr) {}
    void OnReset() override { ++m_uResets; }
    unsigned int m_uResets = 0;
};

// Members are destroyed in reverse order: the HUD first, then the subject and the pack it was
// built from, and the UI managers last. Keep m_managers at the top and m_hud at the bottom.
class HUDTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HUDTestContent content;
        content.AddLayout("slot", HUDTestContent::Canvas("slot"));
        // One bare canvas for each layout name; these tests look at alphas, not at what a layout
        // holds.
        for (const char* name : {"info", "controls", "minimap", "countdown", "finish", "damage", "camera_select",
                                 "gfx_detect", "attract_mode_bottom", "attract_mode_top"})
            content.AddLayout(name, HUDTestContent::Canvas(name));
        m_pack = content.Register();
        m_hud.Create();
        m_hud.SetSubject(&m_subject);
    }
    void TearDown() override
    {
        // The flag is static and the pause test sets it to 0, so it is put back here or later
        // tests would run with the other family.
        HUD::ms_bAlternativeFamily = 1;
        m_hud.Destroy();
    }
    // A logging object in an empty slot (results or pause).
    SlotObject* Fill(unsigned int slot)
    {
        // The old object leaves the scene before it is deleted, so the scene keeps no pointer to
        // it. The new one gets by hand the subject and scene root that the rest of the HUD's
        // objects already have.
        if (HUDObjBase* old = m_hud.m_pObjects[slot])
        {
            old->AddToScene(nullptr);
            delete old;
        }
        SlotObject* object = new SlotObject();
        object->m_pSubject = &m_subject;
        object->AddToScene(m_hud.GetRoot());
        m_hud.m_pObjects[slot] = object;
        return object;
    }
    // Empty slots read as hidden.
    float Target(unsigned int slot) const
    {
        // What an object is heading for, set as soon as a mode is chosen; Alpha below is what is
        // drawn now.
        return m_hud.GetObject(slot) ? m_hud.GetObject(slot)->GetTargetAlpha() : 0.0f;
    }
    float Alpha(unsigned int slot) const { return m_hud.GetObject(slot) ? m_hud.GetObject(slot)->GetAlpha() : 0.0f; }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    CountingSubject m_subject;
    HUD m_hud;
};
}  // namespace

TEST_F(HUDTest, ItsWindowDrawsOverTheRaceWithoutClearing)
{
    ASSERT_NE(nullptr, m_hud.GetWindow());
    EXPECT_STREQ("HUD", m_hud.GetWindow()->GetNodeName().GetText());
    EXPECT_EQ(0u, m_hud.GetWindow()->m_uClearColourEnabled);
    EXPECT_EQ(0u, m_hud.GetWindow()->m_uClearDepthEnabled);
    EXPECT_EQ(0u, m_hud.GetWindow()->m_uClearStencilEnabled);
    EXPECT_EQ(0xFFFFFFu, HUD::k_WINDOW_ORDER);
    EXPECT_EQ(nullptr, m_hud.GetObject(13)) << "the spare slot stays empty";
    // The alternative family's intro, results and pause are this product's.
    EXPECT_NE(nullptr, dynamic_cast<HUDObjUniqueIntro*>(m_hud.GetObject(HUD::SLOT_INTRO)));
    EXPECT_NE(nullptr, dynamic_cast<HUDObjUniqueResults*>(m_hud.GetObject(HUD::SLOT_RESULTS)));
    EXPECT_NE(nullptr, dynamic_cast<HUDObjUniquePause*>(m_hud.GetObject(HUD::SLOT_PAUSE)));
    // Slots 0 to 12 are filled and 13 is empty. The ASSERT on each pointer guards the dereferences
    // after it.
    for (unsigned int slot : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u})
    {
        ASSERT_NE(nullptr, m_hud.GetObject(slot)) << slot;
        EXPECT_EQ(&m_subject, m_hud.GetObject(slot)->m_pSubject);
        EXPECT_EQ(0.0f, Alpha(slot));
    }
}

TEST_F(HUDTest, ModesShowTheirObjectsAndPreviousGoesBackToRacing)
{
    EXPECT_EQ(HUD::MODE_NONE, m_hud.GetMode());
    // No mode has been set yet, so this also covers asking for the previous mode first of all.
    m_hud.SetMode(HUD::MODE_PREVIOUS);
    EXPECT_EQ(HUD::MODE_RACING, m_hud.GetMode()) << "racing is the previous mode after construction";
    EXPECT_EQ(1.0f, Alpha(HUD::SLOT_COUNTDOWN)) << "the countdown at once";
    for (unsigned int slot : {HUD::SLOT_CONTROLS, HUD::SLOT_INFO, HUD::SLOT_MINIMAP, HUD::SLOT_DAMAGE})
    {
        // No Update has run since SetMode, so a fading slot has target 1 and alpha still 0, while
        // the countdown above is already at 1.
        EXPECT_EQ(1.0f, Target(slot));
        EXPECT_EQ(0.0f, Alpha(slot)) << "faded in";
    }
    EXPECT_EQ(1u, m_subject.m_updates.size()) << "the subject is updated with 0 before a change";
    m_hud.SetMode(HUD::MODE_RACING);
    EXPECT_EQ(1u, m_subject.m_updates.size()) << "the same mode changes nothing, not even the subject";

    // Each row lists which of slots 1 to 11 must be heading for visible; the others must be
    // heading for hidden.
    const struct
    {
        HUD::eMode m_eMode;
        std::vector<unsigned int> m_shown;
    } k_MODES[] = {
        {HUD::MODE_CAMERA_SELECT, {HUD::SLOT_CAMERA_SELECT}},
        {HUD::MODE_FINISH, {HUD::SLOT_FINISH}},
        {HUD::MODE_NOTHING, {}},
        {HUD::MODE_GRAPHICS_DETECT, {HUD::SLOT_INFO, HUD::SLOT_MINIMAP, HUD::SLOT_DAMAGE, HUD::SLOT_GRAPHICS_DETECT}},
        {HUD::MODE_ATTRACT, {HUD::SLOT_ATTRACT_BOTTOM, HUD::SLOT_ATTRACT_TOP}},
        {HUD::MODE_INTRO, {}},
        {HUD::eMode(42), {}},
    };
    // The rows run on one HUD without a reset, so each also proves that the slots of the row
    // before were hidden: the finish row fails if the camera select slot is still shown.
    for (const auto& m : k_MODES)
    {
        SCOPED_TRACE(m.m_eMode);
        m_hud.SetMode(m.m_eMode);
        // Slots 0 and 12 are outside this loop, so an empty row says nothing about them.
        for (unsigned int slot = 1; slot < 12; ++slot)
        {
            const bool shown = std::find(m.m_shown.begin(), m.m_shown.end(), slot) != m.m_shown.end();
            EXPECT_EQ(shown ? 1.0f : 0.0f, Target(slot)) << slot;
        }
    }
}

TEST_F(HUDTest, AModeSetWhilePausedAppearsOnResumeAndPausingTwiceDoesNothing)
{
    // Both slots are filled before the first mode is set, so the reset counts start at 0 and cover
    // the whole test.
    SlotObject* results = Fill(HUD::SLOT_RESULTS);
    SlotObject* pause = Fill(HUD::SLOT_PAUSE);
    m_hud.SetMode(HUD::MODE_RACING);
    m_hud.SetPaused(0, 1);
    EXPECT_EQ(0.0f, pause->GetTargetAlpha()) << "resuming while not paused does nothing";
    m_hud.SetPaused(1, 1);
    EXPECT_EQ(1.0f, pause->GetTargetAlpha());
    EXPECT_EQ(0.0f, pause->GetAlpha()) << "the alternative pause fades in";
    EXPECT_EQ(0.0f, Target(HUD::SLOT_INFO));
    // While paused, GetMode reports the new mode at once, but its object is neither reset nor
    // shown until the resume.
    m_hud.SetMode(HUD::MODE_RESULTS);
    EXPECT_EQ(HUD::MODE_RESULTS, m_hud.GetMode());
    EXPECT_EQ(0.0f, results->GetTargetAlpha()) << "recorded, not shown";
    EXPECT_EQ(0u, results->m_uResets);
    m_hud.SetPaused(1, 0);
    EXPECT_EQ(0.0f, pause->GetAlpha()) << "a second pause does nothing";
    // The resume applies the recorded mode once: the results get a single reset and a target of 1.
    m_hud.SetPaused(0, 1);
    EXPECT_EQ(0.0f, pause->GetTargetAlpha());
    EXPECT_EQ(1.0f, results->GetTargetAlpha()) << "the results appear on resume";
    EXPECT_EQ(1u, results->m_uResets);

    // The flag is read when pausing, not only at creation: the same slot object now jumps to alpha
    // 1 with no Update in between.
    HUD::ms_bAlternativeFamily = 0;
    m_hud.SetPaused(1, 1);
    EXPECT_EQ(1.0f, pause->GetAlpha()) << "the standard pause is shown at once";
}

TEST_F(HUDTest, DisableStopsDrawingButTheObjectsKeepRunning)
{
    // The pointer leads to the variable's own storage, so writing through it acts as changing the
    // exposed setting, which the next Update picks up.
    bool* disable = static_cast<bool*>(KeExposedVarsManager::GetInstance()->FindVariable("Game/HUD/Disable")->m_pValue);
    m_hud.SetMode(HUD::MODE_RACING);
    *disable = true;
    m_hud.Update(0.1f);
    EXPECT_EQ(0u, m_hud.GetRoot()->IsEnabled());
    // 0.1 s gives 0.4, a rate of 4 per second, so a full fade takes 0.25 s.
    EXPECT_NEAR(0.4f, Alpha(HUD::SLOT_INFO), 1e-5f) << "objects still fade";
    *disable = false;
    // A step of 0 is enough to enable the root again and moves no fade.
    m_hud.Update(0.0f);
    EXPECT_EQ(1u, m_hud.GetRoot()->IsEnabled());
    // Three updates: one from SetMode and one from each of the two Update calls, the disabled one
    // included.
    EXPECT_EQ(2u + 1u, m_subject.m_updates.size());
}

TEST_F(HUDTest, ResetAndRestartReturnToNoModeWithEverythingHidden)
{
    m_hud.SetMode(HUD::MODE_RACING);
    // One second is well past the 0.25 s fade, so the info is fully drawn before Reset; alpha 0
    // afterwards means it was cut, not faded.
    m_hud.Update(1.0f);
    m_hud.SetPaused(1, 0);
    m_hud.Reset();
    EXPECT_EQ(HUD::MODE_NONE, m_hud.GetMode());
    EXPECT_EQ(0u, m_hud.GetPaused());
    EXPECT_EQ(0.0f, Alpha(HUD::SLOT_INFO));
    // Racing is still what the previous mode means after a Reset, and it gives Restart something
    // to hide.
    m_hud.SetMode(HUD::MODE_PREVIOUS);
    EXPECT_EQ(1.0f, Target(HUD::SLOT_INFO));
    m_hud.Restart();
    EXPECT_EQ(HUD::MODE_NONE, m_hud.GetMode());
    EXPECT_EQ(0.0f, Target(HUD::SLOT_INFO));
}
