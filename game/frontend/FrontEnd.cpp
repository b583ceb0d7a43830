/*
 * Builds the menu window with its scene, camera, header and four views, and runs the stack of menu
 * states that use them. Start rebuilds that stack for the reason given. Each Update first settles
 * the flags raised from outside the game thread, then steps the states, then the views and the
 * header. Results leave through the request word, which an empty stack turns into a quit. The
 * saved progress decides which screens follow a race, and also records the welcome and the rating.
 */
#include "game/frontend/FrontEnd.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/online/KeGameCenter.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/Game.h"
#include "game/flow/MusicManager.h"
#include "game/flow/RaceReport.h"
#include "game/frontend/FrontEndStateChampNew.h"
#include "game/frontend/FrontEndStateMainMenu.h"
#include "game/frontend/FrontEndStateSplash.h"
#include "game/frontend/FrontEndStateStageRallySelect.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/VehicleDatabase.h"

FrontEnd* g_pFrontEnd = nullptr;
// Static, so it outlives each front end: another thread can take it and test g_pFrontEnd even
// while none exists.
KeCoreMutex FrontEnd::ms_safeMutex;

namespace
{
// The constructor and destructor use these keys to add and remove the views' textures. The
// spelling, CAROSEL included, has to match what the layouts ask for.
const unsigned int k_GLOBE = KeNameHashConst("GLOBE");
const unsigned int k_CAROSEL = KeNameHashConst("CAROSEL");
const unsigned int k_CAR_RENDER = KeNameHashConst("CAR_RENDER");
const unsigned int k_CAR_SNAPSHOT = KeNameHashConst("CAR_SNAPSHOT");

// The welcome after the first race: a title and one of three texts.
const unsigned int k_WELCOME_TITLE = KeNameHashConst("WELCOME_TITLE");
const unsigned int k_WELCOME_SIGNED_IN = KeNameHashConst("WELCOME_TEXT_SIGNED_IN");
const unsigned int k_WELCOME_GAME_SERVICE = KeNameHashConst("WELCOME_TEXT_GAME_SERVICE");
const unsigned int k_WELCOME_SOCIAL = KeNameHashConst("WELCOME_TEXT_SOCIAL");
const unsigned int k_INBOX_INFO_ICON = KeNameHashConst("ICON_TIP");

// The render-managed-resource level of objects built from GL objects.
const unsigned int k_RESOURCE_LEVEL = 1;

}  // namespace

// The test and the creation share one lock, so two calls cannot both build a front end.
void FrontEnd::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pFrontEnd)
        g_pFrontEnd = new FrontEnd();
}

// The lock covers both the delete and the clearing of the pointer, so a holder of the mutex finds
// either a whole front end or null. The pointer stays set while the destructor runs.
void FrontEnd::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    delete g_pFrontEnd;
    g_pFrontEnd = nullptr;
}

FrontEnd::FrontEnd() : m_uRequest(REQUEST_NONE), m_bLeaderboardsChanged(0), m_bRestorePending(0), m_uRegistered(0)
{
    // Menu states built while the front end is being made find it already.
    g_pFrontEnd = this;
    m_pCamera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_pScene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_pWindow = KeCoreAllocator::New<KeSceneNodeWindow>();
    // If one of the three allocations failed, the window is neither set up nor listed, but the
    // views and the header are still made.
    if (m_pWindow && m_pCamera && m_pScene)
    {
        // The camera and scene are in place before OnCreate, and the window joins the scene
        // manager last, so the manager is not handed a half-built one.
        m_pWindow->SetNodeName("FrontEnd");
        m_pWindow->SetCamera(m_pCamera);
        m_pWindow->SetScene(m_pScene);
        m_pWindow->OnCreate(KeSceneNodeWindowCreationParams());
        // The menus clear the screen to the game's own colour under their layouts.
        m_pWindow->QueueRenderField(&m_pWindow->m_clearColour,
                                    KeSceneNodeWindow::Colour(Game::k_CLEAR_COLOUR[0], Game::k_CLEAR_COLOUR[1],
                                                              Game::k_CLEAR_COLOUR[2], 1.0f));
        // Drawn after the views that draw into its textures and before the race
        // HUD and the overlay.
        if (g_pKeSceneManager)
            g_pKeSceneManager->AddWindow(k_WINDOW_ORDER, m_pWindow);
    }
    m_globe.Create(1024, 1024);
    m_carosel.Create(1024, 512);
    m_carRender.Create(1024, 1024);
    m_carSnapshot.Create(256, 256);
    m_carSnapshot.m_bSnapshot = 1;
    m_header.Create(m_pScene.Get());
    if (g_pKeUIManager)
    {
        g_pKeUIManager->AddDynamicTexture(k_GLOBE, m_globe.GetTexture());
        g_pKeUIManager->AddDynamicTexture(k_CAROSEL, m_carosel.GetTexture());
        g_pKeUIManager->AddDynamicTexture(k_CAR_RENDER, m_carRender.GetTexture());
        g_pKeUIManager->AddDynamicTexture(k_CAR_SNAPSHOT, m_carSnapshot.GetTexture());
    }
    // The result is kept so that the destructor unregisters only what was registered, at the same
    // level.
    if (g_pKeRenderManagedResource)
        m_uRegistered = g_pKeRenderManagedResource->RegisterResource(this, k_RESOURCE_LEVEL);
}

FrontEnd::~FrontEnd()
{
    // This goes first because the registry holds a plain pointer to this object, and a later
    // context restore would write its flag through it.
    if (m_uRegistered && g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, k_RESOURCE_LEVEL);
    m_header.Destroy();
    // The snapshot key stays: layouts the overlay shows during a race still
    // show the last picture of the current car.
    if (g_pKeUIManager)
    {
        g_pKeUIManager->RemoveDynamicTexture(k_GLOBE);
        g_pKeUIManager->RemoveDynamicTexture(k_CAROSEL);
        g_pKeUIManager->RemoveDynamicTexture(k_CAR_RENDER);
    }
    // The states are flushed while the views, scene and window still exist, so a state on its way
    // out can still reach them.
    m_menuMachine.Flush();
    m_carosel.Close();
    m_carRender.Close();
    m_carSnapshot.Close();
    if (m_pCamera)
        m_pCamera->RemoveFromParent(1);
    if (m_pScene)
        m_pScene->RemoveFromParent(1);
    if (m_pWindow)
    {
        m_pWindow->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
        if (g_pKeSceneManager)
            g_pKeSceneManager->RemoveWindow(m_pWindow.Get());
    }
    m_pWindow = nullptr;
    m_pCamera = nullptr;
    m_pScene = nullptr;
    // No queued render task may still refer to the views once their memory goes.
    if (g_pRenderManager)
        g_pRenderManager->Flush();
}

void FrontEnd::Start(unsigned int start)
{
    RaceReport::Print("front end: start %u", start);
    // The request returns the state itself, so its fields can be set before ProcessStateChanges
    // applies the change. START_FROM_RACE (4) gives m_bSkipIntro 1, START_SPLASH (0) gives 0.
    if (FrontEndStateSplash* splash = dynamic_cast<FrontEndStateSplash*>(m_menuMachine.ReqGoto(STATE_SPLASH)))
        splash->m_bSkipIntro = start != START_SPLASH ? 1u : 0u;
    m_menuMachine.ProcessStateChanges();
    if (start == START_SPLASH)
    {
        if (g_pMusicManager)
            g_pMusicManager->FadeOut(1);
        return;
    }
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    // Read before the main menu is pushed, since that push overwrites the stored type. Without
    // progress it counts as 0, which leads to the stage selection.
    const unsigned int lastGameType = progress ? progress->m_uLastGameType : 0u;
    if (FrontEndStateMainMenu* menu =
            dynamic_cast<FrontEndStateMainMenu*>(m_menuMachine.ReqGosub(STATE_MAIN_MENU)))
    {
        menu->m_bStarted = 1;
        menu->m_bAfterTutorial = start == START_AFTER_TUTORIAL ? 1u : 0u;
        menu->m_bAfterGraphicsDetect = start == START_AFTER_GRAPHICS_DETECT ? 1u : 0u;
    }
    m_menuMachine.ProcessStateChanges();
    if (start == START_FROM_RACE)
    {
        // The main menu set the type to stage rallies as it came in.
        if (progress)
            progress->SetLastGlobalGameType(lastGameType);
        // After type 3 the stack is splash, main menu, new championship, current standings. After
        // another type it is splash, main menu, stage selection.
        if (lastGameType == 3)
        {
            if (FrontEndStateChampNew* champ =
                    dynamic_cast<FrontEndStateChampNew*>(m_menuMachine.ReqGosub(STATE_CHAMP_NEW)))
                champ->m_bFromRace = 1;
            m_menuMachine.ProcessStateChanges();
            m_menuMachine.ReqGosub(STATE_CHAMP_CURRENT_STANDINGS);
        }
        else
        {
            PushStageSelection();
        }
        m_menuMachine.ProcessStateChanges();
        m_header.SetFocusOnNext();
    }
    // Reached by every start except the splash, and last, so a new-car screen lies on top of
    // whatever was pushed above.
    PutCarUnlocksOnStack(1);
}

// Only asks for the push. Start applies it with the ProcessStateChanges that follows the call.
void FrontEnd::PushStageSelection()
{
    // Without stage selection registered the player is left at the main menu,
    // and the welcome waits for the screen it greets.
    StateBase* selection = m_menuMachine.ReqGosub(STATE_STAGE_RALLY_SELECT);
    if (!selection)
        return;
    // Back from a race the screen opens at the raced stage.
    if (FrontEndStateStageRallySelect* stages = dynamic_cast<FrontEndStateStageRallySelect*>(selection))
        stages->m_bRallyPhase = 0;
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress || (progress->m_uFlags & k_WELCOME_SHOWN_FLAG))
        return;
    // Marked before anything is shown, so a later return from a race ends at the test above.
    progress->m_uFlags |= k_WELCOME_SHOWN_FLAG;
    // The first match wins: a signed-in save, then a supported game service, then the social text.
    // The save cannot be null here, because progress was read from it.
    unsigned int text = k_WELCOME_SOCIAL;
    if (save->GetIsAnySaveSignedIn())
        text = k_WELCOME_SIGNED_IN;
    else if (g_pKeGameCenter && g_pKeGameCenter->GetIsSupported())
        text = k_WELCOME_GAME_SERVICE;
    // Without a modal screen only the dialog is skipped. The same text still goes to the inbox.
    if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
        modal->Show(k_WELCOME_TITLE, text, GlobalUIModalScreen::TYPE_TIP, 0.0f, nullptr, nullptr, 0);
    progress->GetMessages().AddInfoMessage(k_INBOX_INFO_ICON, text);
}

void FrontEnd::Update(float dt)
{
    // A context restore on the render thread only raised the flag.
    if (m_bRestorePending.exchange(0))
        SnapshotToCurrentCar();
    // The lock is held just long enough to take the flag, so the header's work does not keep the
    // leaderboard manager waiting. The exchange reads and clears in one step, and a change queued
    // afterwards is left for the next Update.
    unsigned int changed = 0;
    {
        KeCoreMutexLock lock(ms_safeMutex);
        changed = m_bLeaderboardsChanged.exchange(0);
    }
    if (changed)
    {
        m_header.OnLeaderboardsChanged();
        m_header.SetUpdateNumCoins();
    }
    m_menuMachine.OnUpdate(dt);
    // Tested after the states have run, so it overrides their requests: a state that asks for a
    // race (2) and also empties the stack leaves 1, quit.
    if (m_menuMachine.GetDepth() == 0)
        m_uRequest = REQUEST_QUIT;
    // The views are stepped after the states, so what a screen changes in its view is there for
    // this same frame's step.
    m_carRender.Update(dt);
    m_carSnapshot.Update(dt);
    m_globe.Update(dt);
    m_carosel.Update(dt);
    m_header.Update(dt);
}

void FrontEnd::Render()
{
    m_menuMachine.OnRender();
    m_menuMachine.RenderDebug();
}

void FrontEnd::OnSetInactive(unsigned int inactive)
{
    // Back from the store's page: the player counts as having rated.
    if (inactive == 0 && FrontEndStateBase::ms_uRateUsPending)
    {
        // Cleared before the save is looked up, so without progress this return is used up and no
        // rating is recorded.
        FrontEndStateBase::ms_uRateUsPending = 0;
        GameSaveData* save = CurrentSaveData();
        if (GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr)
        {
            progress->m_uFlags |= FrontEndBGHeader::k_RATED_FLAG;
            g_pGameSaveDataManager->RequestSave();
        }
    }
    m_menuMachine.OnSetInactive(inactive);
    m_header.OnSetInactive(inactive);
    if (inactive == 0)
        SnapshotToCurrentCar();
}

unsigned int FrontEnd::OnGetEscapeWillQuitApp() const
{
    const StateBase* top = m_menuMachine.GetTop();
    return top ? top->OnGetEscapeWillQuitApp() : 0u;
}

// The new-car flag is only read here, so another call while it is still set asks for the screen
// again. With process 0 the push waits for the machine's next ProcessStateChanges.
void FrontEnd::PutCarUnlocksOnStack(unsigned int process)
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress || !(progress->m_uFlags & FrontEndBGHeader::k_NEW_CAR_FLAG))
        return;
    m_menuMachine.ReqGosub(STATE_NEW_CAR);
    if (process)
        m_menuMachine.ProcessStateChanges();
}

void FrontEnd::SnapshotToCurrentCar()
{
    // Without any car there is nothing to picture.
    if (!g_pVehicleDatabase || g_pVehicleDatabase->m_cars.GetCount() == 0)
        return;
    GameSaveData* save = CurrentSaveData();
    GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
    const unsigned int index = g_pVehicleDatabase->GetCarIndexFromHash(garage ? garage->m_uCurrentCar : 0u);
    // The old car is reset before the new one loads, and the setup follows the car it applies to.
    // Without a garage or a setup the car stays as LoadCar left it.
    m_carSnapshot.Reset();
    m_carSnapshot.LoadCar(g_pVehicleDatabase->m_cars[index]);
    if (const VehicleSetup* setup = garage ? garage->GetSetup(0) : nullptr)
        m_carSnapshot.SetSetup(*setup);
    m_carSnapshot.SetEnabled(1);
    m_carSnapshot.m_bSnapshot = 1;
    // Steps the view at once with no time passing, rather than leaving its first step to the next
    // Update.
    m_carSnapshot.Update(0.0f);
}

// Does nothing for a null node, or when the scene could not be allocated.
void FrontEnd::AddNode(KeSceneNodeBase* node)
{
    if (m_pScene && node)
        m_pScene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node));
}

// The object is the pointer the constructor gave to RegisterResource, hence the cast. Several
// restores before the next Update merge into one new picture, since the flag holds no count.
void FrontEnd::RenderThreadRestoreManagedResource(KeRenderContext&, void* object)
{
    // The snapshot resets a car and loads packs: game-thread work, done at the
    // front end's next Update.
    static_cast<FrontEnd*>(object)->m_bRestorePending = 1;
}
