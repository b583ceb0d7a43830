#include "game/flow/Game.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "game/flow/GameDebugRenderer.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIManager.h"
#include "game/frontend/StateModeFrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/HUDMessageStack.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace
{
// The game's seventeen layout types reach the UI factory with the bases the
// front end and HUD build on.
TEST(GameTest, CreateRegistersTheGameControlTypes)
{
    KeResourceManager::Open(KeResourceManagerParams());
    KeUIManager::Open();
    RegisterFrontEndStates();
    {
        Game game;
        game.Create();
        struct Case
        {
            const char* type;
            int base;  // 0 control base, 1 image, 2 button
        };
        const Case cases[] = {
            {"kestaleaderboard", 0}, {"kestafriendinfo", 0}, {"kestastats", 0},    {"kestafuel", 0},
            {"kestamessagestack", 0}, {"kestasurface", 0},   {"kestaprofile", 0},  {"kestabutton", 2},
            {"kestabackground", 1},  {"kestatuning", 0},     {"kestaoptions", 0},  {"kestasocialbutton", 2},
            {"kestadifficulty", 2},  {"kestaform", 0},       {"repaircar", 0},     {"carclass", 1},
            {"globeviewport", 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.type);
            const auto* creation = g_pKeUIManager->m_controlFactory.Find(KeNameHash(c.type));
            ASSERT_NE(nullptr, creation);
            KeCoreRefPtr<KeUIControlBase> control = creation->m_value();
            ASSERT_TRUE(control);
            EXPECT_EQ(c.base >= 1, dynamic_cast<KeUIControlImage*>(control.Get()) != nullptr);
            EXPECT_EQ(c.base == 2, dynamic_cast<KeUIControlButton*>(control.Get()) != nullptr);
            EXPECT_NE(typeid(KeUIControlBase), typeid(*control));
        }
        KeCoreRefPtr<KeUIControlBase> stack = g_pKeUIManager->m_controlFactory.Find(KeNameHash("kestamessagestack"))->m_value();
        EXPECT_NE(nullptr, dynamic_cast<HUDMessageStack*>(stack.Get()));
        game.Destroy();
        for (const Case& c : cases)
            EXPECT_EQ(nullptr, g_pKeUIManager->m_controlFactory.Find(KeNameHash(c.type))) << c.type;
    }
    KeUIManager::Close();
    KeResourceManager::Close();
}
// A front end that would let escape quit the application, and a mode over it.
class QuittingFrontEnd : public StateBase
{
public:
    unsigned int OnGetEscapeWillQuitApp() const override { return 1; }
    void OnEnter() override { ++ms_uEntered; }
    static unsigned int ms_uEntered;
};
unsigned int QuittingFrontEnd::ms_uEntered = 0;

// Create only requests the front end; the next Update enters it. Escape
// quits from the front end alone, never with a mode over it.
TEST(GameTest, FrontEndEntersOnTheFirstUpdateAndEscapeQuitsOnlyFromIt)
{
    StateBase::RegisterState(1, &StateBase::Make<QuittingFrontEnd>);
    StateBase::RegisterState(4, &StateBase::Make<StateBase>);
    QuittingFrontEnd::ms_uEntered = 0;
    {
        Game game;
        game.Create();
        EXPECT_EQ(0u, game.GetDepth());
        EXPECT_EQ(0u, QuittingFrontEnd::ms_uEntered);
        game.Update(1.0f / 60.0f);
        EXPECT_EQ(1u, QuittingFrontEnd::ms_uEntered);
        EXPECT_EQ(1u, game.GetEscapeWillQuitApp());
        game.GetTop()->GosubState(4);
        game.Update(1.0f / 60.0f);
        EXPECT_EQ(2u, game.GetDepth());
        EXPECT_EQ(0u, game.GetEscapeWillQuitApp());
        game.Destroy();
        EXPECT_EQ(0u, game.GetDepth());
        EXPECT_EQ(nullptr, g_pGlobalUI);
    }
    StateBase::RegisterState(1, nullptr);
    StateBase::RegisterState(4, nullptr);
}

// A state that counts the frames it was asked for its debug drawing.
class DebugCountingState : public StateBase
{
public:
    void RenderDebug() override { ++ms_uDebugFrames; }
    static unsigned int ms_uDebugFrames;
};
unsigned int DebugCountingState::ms_uDebugFrames = 0;

// The game gives the renderer the screen's debug text the developer screens
// write to; the states' debug drawing (service listings, AI text, shapes)
// runs only while the developer switch is on, so a normal race shows none.
TEST(GameTest, StatesDrawTheirDebugOnlyWhileTheDeveloperSwitchIsOn)
{
    KeResourceManager::Open(KeResourceManagerParams());
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    KeRenderDisplayParams display;
    display.m_width = 64;
    display.m_height = 48;
    ASSERT_NE(KeRenderManager::Open(init, display), 0u);
    StateBase::RegisterState(1, &StateBase::Make<DebugCountingState>);
    DebugCountingState::ms_uDebugFrames = 0;
    {
        Game game;
        game.Create();
        EXPECT_NE(nullptr, g_pRenderManager->GetDebugText());
        game.Update(1.0f / 60.0f);
        game.Render();
        EXPECT_EQ(0u, DebugCountingState::ms_uDebugFrames);
        ASSERT_EQ(1u, GameDebugRenderer::SetDrawing(1));
        game.Render();
        EXPECT_EQ(1u, DebugCountingState::ms_uDebugFrames);
        GameDebugRenderer::SetDrawing(0);
        game.Render();
        EXPECT_EQ(1u, DebugCountingState::ms_uDebugFrames);
        game.Destroy();
    }
    StateBase::RegisterState(1, nullptr);
    g_pRenderManager->Flush();
    KeRenderManager::Close();
    KeResourceManager::Close();
}
} // namespace
