/*
 * Tests the behaviour that menu screens share: timed slides and fades, a single exit per
 * departure, focus kept while covered, and the default way to the next screen. CountingScreen
 * stands in for a real screen: AnimateOut starts its slide, and OnUpdate leaves once the slide has
 * run back to 0. State changes are only requested at first and take effect when the menu machine
 * processes them, either directly or in a frame.
 */
#include "game/frontend/FrontEndStateBase.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsVariable.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

#include <cmath>

namespace
{
typedef FrontEndTest FrontEndStateBaseTest;
typedef FrontEndStateBase::AnimState AnimState;

// A screen that counts its exits and slides one panel.
class CountingScreen : public FrontEndRecordingState
{
public:
    void OnEnter() override
    {
        // Borrows the main menu's layout, which supplies the sliding "left_side" panel and the
        // "skill" and "time" controls the focus test uses.
        CreateUI((std::string(k_LAYOUT_PREFIX) + "mainmenu").c_str());
        m_slide.SetControl(Find("left_side"), -1280.0f, ANIM_X);
        m_slide.Start(AnimState::PHASE_IN, 0.0f);
        // A zero-length update applies the start position at once, so the panel is already off to
        // the side when the screen first appears.
        m_slide.Update(0.0f);
        FrontEndRecordingState::OnEnter();
    }
    void OnReturn() override
    {
        FrontEndStateBase::OnReturn();
        // The slide stood at 0 when the screen was covered, so it has to run in again on the way
        // back.
        m_slide.Start(AnimState::PHASE_IN, 0.0f);
    }
    void AnimateOut(eStateEvent event) override
    {
        // Counted before the base class handles the event, so that a repeated call shows up in the
        // count even if the base ignores it.
        ++ms_exits;
        FrontEndStateBase::AnimateOut(event);
        // Only the phase changes; the time is kept, so an exit during the entry slides back from
        // where the panel is.
        m_slide.m_uPhase = AnimState::PHASE_OUT;
    }
    void OnUpdate() override
    {
        FrontEndStateBase::OnUpdate();
        m_slide.Update(m_fFrameTime);
        if (m_bAnimatingOut && m_slide.m_fT == 0.0f)
        {
            // Relies on the order of the events: those before EVENT_OPTIONS go back to the screen
            // below, the rest name a screen to open.
            if (m_eExitEvent < EVENT_OPTIONS)
                ReturnState();
            else
                StartDefaultAnimatedOutState(ms_push);
            // Without this, the next update would find the slide still at 0 and take the same exit
            // again.
            ClearAnimateOut();
        }
    }
    AnimState m_slide;
    // Both statics are shared by every instance, so a test sets them before it relies on them.
    static inline unsigned int ms_exits = 0;
    static inline unsigned int ms_push = 1;
};

float AnimateTime()
{
    return FrontEndStateBase::GetAnimateTime();
}
}  // namespace

TEST_F(FrontEndStateBaseTest, SlidesEaseAndFadesRunStraightOverOneAnimateTime)
{
    ASSERT_FLOAT_EQ(0.2f, AnimateTime()) << "the exposed default";
    KeCoreRefPtr<KeUIControlBase> panel = KeCoreAllocator::New<KeUIControlBase>();
    struct Case
    {
        FrontEndStateBase::eAnimStateType type;
        float off, on;
        float t;
        float expected;
    };
    // Slides follow (1 - cos(pi t)) / 2, fades follow t. At t = 0.25 the eased share is 0.146,
    // which puts the x slide at about -1092.5 and the y slide at 720 - 620 x 0.146 = 629.2, while
    // alpha is simply 0.25.
    const Case cases[] = {
        {FrontEndStateBase::ANIM_X, -1280.0f, 0.0f, 0.5f, -640.0f},
        {FrontEndStateBase::ANIM_X, -1280.0f, 0.0f, 0.25f, -1280.0f * (1.0f + std::cos(3.14159265f * 0.25f)) / 2.0f},
        {FrontEndStateBase::ANIM_Y, 720.0f, 100.0f, 0.25f, 720.0f + (100.0f - 720.0f) * (1.0f - std::cos(3.14159265f * 0.25f)) / 2.0f},
        {FrontEndStateBase::ANIM_ALPHA, 0.0f, 1.0f, 0.25f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " t " << c.t);
        // The on value goes into the control first, because SetControl reads it from there.
        panel->m_localTransform.m_fPositionX = c.type == FrontEndStateBase::ANIM_X ? c.on : 0.0f;
        panel->m_localTransform.m_fPositionY = c.type == FrontEndStateBase::ANIM_Y ? c.on : 0.0f;
        panel->m_colour.c[3] = c.type == FrontEndStateBase::ANIM_ALPHA ? c.on : 1.0f;
        AnimState slide;
        EXPECT_EQ(AnimState::PHASE_REST, slide.m_uPhase) << "a new one rests in place";
        EXPECT_EQ(1.0f, slide.m_fT);
        slide.SetControl(panel.Get(), c.off, c.type);
        EXPECT_EQ(c.on, slide.m_fOn) << "the control's own value is the on value";
        slide.Start(AnimState::PHASE_IN, 0.0f);
        // Update takes seconds: a quarter of the 0.2 s slide is 0.05 s.
        slide.Update(c.t * AnimateTime());
        const float value = c.type == FrontEndStateBase::ANIM_X   ? panel->m_localTransform.m_fPositionX
                            : c.type == FrontEndStateBase::ANIM_Y ? panel->m_localTransform.m_fPositionY
                                                                  : panel->m_colour.c[3];
        EXPECT_NEAR(c.expected, value, 1e-3f);
        // The extra microsecond keeps rounding from leaving the slide just short of 1.
        slide.Update((1.0f - c.t) * AnimateTime() + 1e-6f);
        EXPECT_EQ(1.0f, slide.m_fT) << "one slide lasts the animate time";
        EXPECT_EQ(AnimState::PHASE_REST, slide.m_uPhase);
    }
    // Without a control only the time runs.
    AnimState bare;
    bare.SetControl(nullptr, -700.0f, FrontEndStateBase::ANIM_X);
    // With no control to read, the on value falls back to the off value.
    EXPECT_EQ(-700.0f, bare.m_fOn);
    bare.Start(AnimState::PHASE_OUT, 1.0f);
    bare.Update(AnimateTime());
    EXPECT_EQ(0.0f, bare.m_fT);
    panel->RemoveFromParent(1);
}

TEST_F(FrontEndStateBaseTest, BackTwiceStartsOneExitAndAPushedScreenGivesTheFocusBack)
{
    StateBase::RegisterState(FrontEnd::STATE_OPTIONS, &StateBase::Make<CountingScreen>);
    StateBase::RegisterState(FrontEnd::STATE_PROFILE, &StateBase::Make<CountingScreen>);
    FrontEnd::Open();
    g_pFrontEnd->GetMenuMachine().ReqGoto(FrontEnd::STATE_OPTIONS);
    g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
    CountingScreen* screen = dynamic_cast<CountingScreen*>(MenuTop());
    ASSERT_NE(nullptr, screen);
    KeUIFocusHandler& focus = g_pGlobalUI->GetFocusHandler();
    ASSERT_NE(nullptr, screen->Find("skill"));
    focus.SetFocus(KeCoreRefPtr<KeUIControlBase>(screen->Find("skill")), 0);

    // A shortcut pushes the profile over it; the profile's return gives the focus back.
    screen->AnimateOut(FrontEndStateBase::EVENT_PROFILE);
    for (unsigned int i = 0; i < 20 && MenuTop() == screen; ++i)
        FrontEndFrame();
    ASSERT_EQ(FrontEnd::STATE_PROFILE, MenuTop()->m_id) << "pushed over it";
    EXPECT_EQ(0u, screen->GetRoot()->m_uVisible) << "a covered screen is neither drawn nor touched";
    EXPECT_NE(screen, g_pFrontEnd->GetHeader().GetCurrentState());
    // The pushed screen moves the focus to one of its own controls.
    focus.SetFocus(KeCoreRefPtr<KeUIControlBase>(static_cast<FrontEndStateBase*>(MenuTop())->Find("time")), 0);
    MenuTop()->ReturnState();
    g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
    ASSERT_EQ(screen, MenuTop());
    EXPECT_EQ(1u, screen->GetRoot()->m_uVisible);
    EXPECT_EQ(screen->Find("skill"), focus.GetFocus()) << "the focus it had before";
    EXPECT_EQ(screen, g_pFrontEnd->GetHeader().GetCurrentState());

    // Back on two frames in a row while the screen slides out: one exit.
    for (unsigned int i = 0; i < 20; ++i)
        FrontEndFrame();
    // The exit to the profile was counted too, so the count restarts here.
    CountingScreen::ms_exits = 0;
    // Back stays held for two frames: the first starts the exit, and the second finds it under way
    // and must not start another.
    m_link.m_uBack = 1;
    FrontEndFrame();
    FrontEndFrame();
    m_link.m_uBack = 0;
    EXPECT_EQ(1u, CountingScreen::ms_exits);
    EXPECT_EQ(FrontEndStateBase::EVENT_BACK, screen->GetExitEvent());
}

TEST_F(FrontEndStateBaseTest, TheDefaultExitPushesOrReplacesTheEventsScreen)
{
    StateBase::RegisterState(FrontEnd::STATE_OPTIONS, &StateBase::Make<CountingScreen>);
    RegisterRecording(FrontEnd::STATE_CREDITS);
    for (unsigned int push : {1u, 0u})
    {
        SCOPED_TRACE(push);
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->GetMenuMachine().ReqGoto(FrontEnd::STATE_OPTIONS);
        g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
        // Read only when the slide out has finished, so it has to be set before the frames run.
        CountingScreen::ms_push = push;
        static_cast<FrontEndStateBase*>(MenuTop())->AnimateOut(FrontEndStateBase::EVENT_CREDITS);
        for (unsigned int i = 0; i < 20 && MenuTop()->m_id == FrontEnd::STATE_OPTIONS; ++i)
            FrontEndFrame();
        EXPECT_EQ(FrontEnd::STATE_CREDITS, MenuTop()->m_id);
        EXPECT_EQ(push ? 2u : 1u, MenuDepth());
    }
    // The static outlives the test; later ones expect the pushing default.
    CountingScreen::ms_push = 1;
}
