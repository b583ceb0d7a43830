/*
 * Builds, updates and takes down the overlay, whose screens share one window, scene and camera.
 * Open makes an empty object, Init fills it and registers its ids with the UI manager, PostCreate
 * raises the cover, and Close deletes it, which undoes Init through Destroy. In between, Update
 * pulls in work left by others: messages queued by other threads, toasts and inbox requests
 * recorded in the save data, and flags raised for a restored graphics context or new leaderboard
 * scores. The screens are touched from Update and not where the news arises, which keeps them on
 * the game thread.
 */
#include "game/hud/GlobalUI.h"

#include "game/hud/GlobalUILoadingScreen.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/hud/GlobalUIToastScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataFuel.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/TrackDatabase.h"

#include <cstdio>

GlobalUI* g_pGlobalUI = nullptr;
GlobalUILink* GlobalUI::ms_pLink = nullptr;
void (*GlobalUI::ms_pfnUpdateBackgroundStack)(float, unsigned int) = nullptr;
KeCoreMutex GlobalUI::ms_safeMutex;
const unsigned int GlobalUI::k_RENDER_ORDER[GlobalUI::SLOT_COUNT] = {5, 0, 4, 3, 1, 2};

namespace
{
// The three values gauges read; their ids are the ones the save data writes.
const unsigned int k_VALUES[] = {GameSaveDataFuel::k_UI_FUEL, GameSaveDataFuel::k_UI_TANK,
                                 GameSaveDataProgress::k_UI_DIFFICULTY};
// Destroy removes these ids in one loop, while Init adds each by hand because their starting
// pictures differ. An id added there belongs here too, or it outlives the overlay in the UI
// manager.
const unsigned int k_TEXTURES[] = {GlobalUIKeys::GLOBAL_GAME_TYPE, GlobalUIKeys::RALLY_PICTURE,
                                   GlobalUIKeys::STAGE_RALLY_PICTURE, GlobalUIKeys::STAGE_CARD_PICTURE};
}

GlobalUI::GlobalUI()
    : m_stageCard(k_STAGE_CARD_NUMBER), m_uStageCardIdleFrames(0), m_bContextRestored(0), m_uManagedResource(0),
      m_bLeaderboardsChanged(0), m_uBackgroundTexture(0), m_uInitialised(0),
      m_uShowMessagesSeen(0)
{
    // A raw pointer array starts with undefined contents, and the getters and Destroy tell an
    // empty slot by null.
    for (HUDObjBase*& pScreen : m_pScreens)
        pScreen = nullptr;
}

GlobalUI::~GlobalUI()
{
    // Does nothing when Init never ran, so an instance that was only opened can be deleted.
    Destroy();
}

void GlobalUI::Open()
{
    // Creation happens under the lock, so a thread holding it sees either null or a finished
    // object. A second Open keeps the existing instance.
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pGlobalUI)
        g_pGlobalUI = new GlobalUI();
}

void GlobalUI::Close()
{
    // The lock stays held through Destroy, which flushes the renderer. Render work that waited for
    // this mutex would therefore block the flush.
    KeCoreMutexLock lock(ms_safeMutex);
    delete g_pGlobalUI;
    g_pGlobalUI = nullptr;
}

GlobalUIMousePointer* GlobalUI::GetPointer() const
{
    // The unchecked cast relies on Init putting exactly this type in the slot; the same goes for
    // the getters below. The result is null before Init.
    return static_cast<GlobalUIMousePointer*>(m_pScreens[SLOT_POINTER]);
}

GlobalUIModalScreen* GlobalUI::GetModal() const
{
    return static_cast<GlobalUIModalScreen*>(m_pScreens[SLOT_MODAL]);
}

GlobalUIToastScreen* GlobalUI::GetToasts() const
{
    return static_cast<GlobalUIToastScreen*>(m_pScreens[SLOT_TOAST]);
}

GlobalUILoadingScreen* GlobalUI::GetInfoScreen() const
{
    return static_cast<GlobalUILoadingScreen*>(m_pScreens[SLOT_LOADING]);
}

GlobalUIFadeScreen* GlobalUI::GetFade() const
{
    return static_cast<GlobalUIFadeScreen*>(m_pScreens[SLOT_FADE]);
}

unsigned int GlobalUI::GetIsModalShowing() const
{
    return GetModal() && GetModal()->GetCount() != 0 ? 1u : 0u;
}

unsigned int GlobalUI::GetCoversScreen() const
{
    const GlobalUIFadeScreen* pFade = GetFade();
    const GlobalUILoadingScreen* pLoading = GetInfoScreen();
    // Comparing with exactly 1.0f works because the fade helper clamps onto its target instead of
    // stopping near it. A fade without its layout covers nothing, even though its ramp still runs,
    // hence the control test.
    if (pFade && pFade->GetControl() && pFade->GetAlpha() == 1.0f)
        return 1;
    return pLoading && pLoading->GetControl() && pLoading->Find("bg") && pLoading->GetBackgroundAlpha() == 1.0f ? 1u
                                                                                                              : 0u;
}

void GlobalUI::Init()
{
    if (m_uInitialised)
        return;
    m_uInitialised = 1;
    m_uBackgroundTexture = 0;
    // Inbox requests made before the overlay existed are not shown late.
    m_uShowMessagesSeen = GameSaveDataServices::Get().m_uShowMessagesCalls;
    if (g_pKeUIManager)
        g_pKeUIManager->AddDynamicTexture(GlobalUIKeys::BACKGROUND_TEXTURE, GlobalUIKeys::BACKGROUND_TEXTURE);

    m_pCamera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_pScene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_pWindow = KeCoreAllocator::New<KeSceneNodeWindow>();
    if (m_pWindow && m_pCamera && m_pScene)
    {
        m_pWindow->SetNodeName("GlobalUI");
        m_pWindow->SetCamera(m_pCamera);
        m_pWindow->SetScene(m_pScene);
        m_pWindow->OnCreate(KeSceneNodeWindowCreationParams());
        // The overlay draws over what the windows before it drew.
        m_pWindow->QueueRenderField(&m_pWindow->m_uClearColourEnabled, 0u);
        m_pWindow->QueueRenderField(&m_pWindow->m_uClearDepthEnabled, 0u);
        m_pWindow->QueueRenderField(&m_pWindow->m_uClearStencilEnabled, 0u);
        if (g_pKeSceneManager)
            g_pKeSceneManager->AddWindow(k_WINDOW_ORDER, m_pWindow);
    }

    // The result is kept because Destroy unregisters, and flushes the renderer, only when it is
    // not 0.
    if (g_pKeRenderManagedResource)
        m_uManagedResource = g_pKeRenderManagedResource->RegisterResource(this, k_MANAGED_LEVEL);

    m_pScreens[SLOT_POINTER] = new GlobalUIMousePointer();
    m_pScreens[SLOT_LOADING] = new GlobalUILoadingScreen();
    m_pScreens[SLOT_MODAL] = new GlobalUIModalScreen();
    m_pScreens[SLOT_TOAST] = new GlobalUIToastScreen();
    m_pScreens[SLOT_FADE] = new GlobalUIFadeScreen("fade");
    for (HUDObjBase* pScreen : m_pScreens)
    {
        if (pScreen)
            pScreen->m_bHideWhenTransparent = 0;
    }
    // A message box's own handler wins over the menus' while it has a focus.
    GetPointer()->AddFocusHandler(0, &GetModal()->GetFocusHandler());
    // Registered at 100 against the message boxes' 0, which is what ranks the menus' shared
    // handler behind theirs.
    GetPointer()->AddFocusHandler(100, &m_focusHandler);
    // This sets the screen's alpha alone; m_fade still holds 0. An Update before PostCreate would
    // copy that 0 over it and uncover the screen.
    GetFade()->SetTargetAlpha(1.0f, 1);
    if (m_pScreens[SLOT_BUILD_INFO])
        m_pScreens[SLOT_BUILD_INFO]->SetTargetAlpha(1.0f, 1);
    // The step follows the position in the order, not the slot number: the pointer is at position
    // 1 and gets 975, the fade 950, toasts 925, message boxes 900 and the loading screen 875. An
    // empty slot leaves its layer unused.
    for (unsigned int i = 0; i < SLOT_COUNT; ++i)
    {
        if (m_pScreens[k_RENDER_ORDER[i]])
            m_pScreens[k_RENDER_ORDER[i]]->SetRenderLayer(1000 - 25 * (int)i);
    }
    for (HUDObjBase* pScreen : m_pScreens)
    {
        if (pScreen)
            pScreen->AddToScene(m_pScene.Get());
    }

    // The window and screens are complete at this point; what follows only registers ids and needs
    // the manager.
    if (!g_pKeUIManager)
        return;
    g_pKeUIManager->AddDynamicTexture(GlobalUIKeys::GLOBAL_GAME_TYPE, GlobalUIKeys::ICON_DEFAULT);
    g_pKeUIManager->AddDynamicTexture(GlobalUIKeys::RALLY_PICTURE, GlobalUIKeys::RALLY_PICTURE_DEFAULT);
    g_pKeUIManager->AddDynamicTexture(GlobalUIKeys::STAGE_RALLY_PICTURE, GlobalUIKeys::RALLY_PICTURE_DEFAULT);
    // The shared card's own picture; none while it cannot draw (no card layout).
    g_pKeUIManager->AddDynamicTexture(GlobalUIKeys::STAGE_CARD_PICTURE,
                                      KeCoreRefPtr<KeRenderTexture>(m_stageCard.GetTexture()));
    for (unsigned int id : k_VALUES)
        g_pKeUIManager->m_valueTable.Insert(id, 0.0f);
    const unsigned int* pIds = nullptr;
    const unsigned int count = GlobalUIKeys::GetStringIds(&pIds);
    const unsigned short empty[1] = {0};
    for (unsigned int i = 0; i < count; ++i)
        g_pKeUIManager->AddDynamicString(pIds[i], empty);
}

void GlobalUI::PostCreate()
{
    if (GlobalUIFadeScreen* pFade = GetFade())
    {
        // Current and target are both 1, so the ramp has nowhere to go and the tiny step merely
        // copies 1 into the screen's alpha.
        pFade->m_fade = GlobalUIFadeHelper(1.0f, 1.0f, 6000.0f);
        pFade->UpdateFade(0.0000001f);
    }
    // Picks the last rally's picture now that progress can be read, with no time passing for the
    // background stack.
    UpdateBGTexture(0.0f);
}

void GlobalUI::SetLeaderboardsChanged()
{
    // Only a flag is set, so several calls before the next Update reach the loading screen as one.
    KeCoreMutexLock lock(ms_safeMutex);
    m_bLeaderboardsChanged = 1;
}

void GlobalUI::SetShowBuildInfo(unsigned int show, unsigned int instant)
{
    if (m_pScreens[SLOT_BUILD_INFO])
        m_pScreens[SLOT_BUILD_INFO]->SetTargetAlpha(show ? 1.0f : 0.0f, instant);
}

void GlobalUI::TakeSaveDataRequests()
{
    // The save data records its toasts and inbox requests; they show here.
    GameSaveDataServices& services = GameSaveDataServices::Get();
    if (GlobalUIToastScreen* pToasts = GetToasts())
    {
        for (const GameSaveDataServices::Toast& toast : services.m_toasts)
            pToasts->ToastMessage(toast.m_uIcon, toast.m_uTitle, toast.m_uText, toast.m_fSeconds, toast.m_uIcon2,
                                  toast.m_uFlag);
    }
    // Cleared even without a toast screen, so toasts that cannot be shown are dropped and do not
    // pile up.
    services.m_toasts.clear();
    if (GlobalUIModalScreen* pModal = GetModal())
    {
        // Catches up on the difference: with 2 seen and 5 calls made, ShowMessages runs three
        // times.
        for (; m_uShowMessagesSeen < services.m_uShowMessagesCalls; ++m_uShowMessagesSeen)
            pModal->ShowMessages();
    }
    // Without a modal screen the requests count as seen. This also follows the counter down should
    // it ever be lower than the seen count.
    m_uShowMessagesSeen = services.m_uShowMessagesCalls;
}

void GlobalUI::Update(float dt)
{
    // Requests are collected before the screens update below, so they are already there for this
    // frame's update.
    if (GlobalUIModalScreen* pModal = GetModal())
        pModal->TakeQueuedFromOtherThreads();
    if (GlobalUIToastScreen* pToasts = GetToasts())
        pToasts->TakeQueuedFromOtherThreads();
    TakeSaveDataRequests();
    // Reading and clearing in one atomic step means a restore arriving at the same moment is
    // either handled now or left for the next Update, never lost.
    if (m_bContextRestored.exchange(0, std::memory_order_acq_rel))
    {
        m_stageCard.SetEnabled(1);
        m_uStageCardIdleFrames = 0;
    }
    m_stageCard.Update(dt);
    // A card draws until the third update after its map is done, then stops costing time.
    if (!m_stageCard.GetCardUI().GetIsGeneratingTrackTexture())
        ++m_uStageCardIdleFrames;
    // Once the map is done the count goes 1, 2, 3 and the third update switches the card off.
    // Setting the count back to 0 is what gives the card three more updates.
    if (m_uStageCardIdleFrames >= k_STAGE_CARD_IDLE_FRAMES)
        m_stageCard.SetEnabled(0);
    for (HUDObjBase* pScreen : m_pScreens)
    {
        if (pScreen)
            pScreen->Update(dt);
    }
    // A fade without its layout is inert like every screen, yet the race flow
    // waits for its cover to come up: its ramp goes on, so no state waits for ever.
    if (GlobalUIFadeScreen* pFade = GetFade(); pFade && !pFade->GetControl())
        pFade->UpdateFade(dt);
    // Only for a screen without its layout: one that has it advances its ramp in its own Update,
    // and a second call would run it at double speed.
    if (GlobalUILoadingScreen* pLoading = GetInfoScreen(); pLoading && !pLoading->GetControl())
        pLoading->UpdateFade(dt);
    if (g_pKeUIManager)
    {
        GameSaveData* pSave = CurrentSaveData();
        // Shows 0 while there is no save or no progress. Sixteen bytes hold the ten digits of the
        // largest 32-bit value and the terminator.
        const unsigned int fuel = pSave && pSave->GetProgress() ? pSave->GetProgress()->m_fuel.GetFuel() : 0u;
        char text[16];
        std::snprintf(text, sizeof(text), "%u", fuel);
        g_pKeUIManager->SetDynamicString(GlobalUIKeys::FUEL_COUNT, text);
    }
    unsigned int changed = 0;
    {
        // The flag is taken under the lock but the screen is told after its release, so the
        // screen's work holds up no other thread. News arriving meanwhile waits for the next
        // Update.
        KeCoreMutexLock lock(ms_safeMutex);
        changed = m_bLeaderboardsChanged;
        m_bLeaderboardsChanged = 0;
    }
    if (changed && m_pScreens[SLOT_LOADING])
        m_pScreens[SLOT_LOADING]->OnLeaderboardsChanged();
    UpdateBGTexture(dt);
}

void GlobalUI::UpdateBGTexture(float dt)
{
    GameSaveData* pSave = CurrentSaveData();
    GameSaveDataProgress* pProgress = pSave ? pSave->GetProgress() : nullptr;
    // The stored rally index is checked against the database before it is used. When a test fails,
    // the last background id stays.
    if (pProgress && pSave->GetCurrentRallyData() && g_pTrackDatabase &&
        pProgress->m_uLastRally < g_pTrackDatabase->GetNumRallies())
    {
        const unsigned int id = g_pTrackDatabase->GetRally(pProgress->m_uLastRally).m_backgroundId;
        if (id != m_uBackgroundTexture)
        {
            // Stored even when the table lacks it, so a missing picture is not retried.
            m_uBackgroundTexture = id;
            if (g_pKeUIManager)
            {
                // One lock spans the lookup and the change, so both see the same texture table.
                KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
                if (g_pKeUIManager->GetTexture(id))
                    g_pKeUIManager->ChangeDynamicTexture(GlobalUIKeys::BACKGROUND_TEXTURE, id);
            }
        }
    }
    // Called on every update, not just on a change, because the stack needs the time step. The id
    // is 0 until a rally has supplied one.
    if (ms_pfnUpdateBackgroundStack)
        ms_pfnUpdateBackgroundStack(dt, m_uBackgroundTexture);
}

void GlobalUI::RenderThreadRestoreManagedResource(KeRenderContext&, void* object)
{
    // The object is the pointer Init registered. The release store pairs with the exchange in
    // Update.
    if (object)
        static_cast<GlobalUI*>(object)->m_bContextRestored.store(1, std::memory_order_release);
}

void GlobalUI::RenderThreadReleaseManagedResource(KeRenderContext&, void*)
{
}

void GlobalUI::Destroy()
{
    if (!m_uInitialised)
        return;
    m_uInitialised = 0;
    if (m_uManagedResource && g_pKeRenderManagedResource)
    {
        g_pKeRenderManagedResource->UnregisterResource(this, k_MANAGED_LEVEL);
        // A restore already under way on the render thread ends before the overlay goes.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
    }
    m_uManagedResource = 0;
    // The pointer screen was given the addresses of both handlers, one of them inside the modal
    // screen, so they are taken out before any screen is deleted.
    if (GetPointer())
    {
        if (GetModal())
            GetPointer()->RemoveFocusHandler(&GetModal()->GetFocusHandler());
        GetPointer()->RemoveFocusHandler(&m_focusHandler);
    }
    if (g_pKeUIManager)
    {
        for (unsigned int id : k_TEXTURES)
            g_pKeUIManager->RemoveDynamicTexture(id);
        g_pKeUIManager->RemoveDynamicTexture(GlobalUIKeys::BACKGROUND_TEXTURE);
        for (unsigned int id : k_VALUES)
        {
            const unsigned int index = g_pKeUIManager->m_valueTable.FindIndex(id);
            // 0xFFFFFFFF means the id is not in the table, and there is nothing to remove.
            if (index != 0xFFFFFFFFu)
                g_pKeUIManager->m_valueTable.RemoveAtIndex(index);
        }
        const unsigned int* pIds = nullptr;
        const unsigned int count = GlobalUIKeys::GetStringIds(&pIds);
        for (unsigned int i = 0; i < count; ++i)
            g_pKeUIManager->RemoveDynamicString(pIds[i]);
    }
    // All screens leave the scene in a pass of their own, so none is deleted while it or another
    // is still attached.
    for (HUDObjBase*& pScreen : m_pScreens)
    {
        if (pScreen)
            pScreen->AddToScene(nullptr);
    }
    for (HUDObjBase*& pScreen : m_pScreens)
    {
        delete pScreen;
        // Nulling the slot lets the getters report the screen as gone and a later Init start from
        // empty slots.
        pScreen = nullptr;
    }
    if (m_pCamera)
        m_pCamera->RemoveFromParent(1);
    if (m_pScene)
        m_pScene->RemoveFromParent(1);
    if (m_pWindow)
    {
        // The window gives up its camera and leaves the scene manager while the overlay still
        // holds it; the references go last.
        m_pWindow->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
        if (g_pKeSceneManager)
            g_pKeSceneManager->RemoveWindow(m_pWindow.Get());
    }
    m_pWindow = nullptr;
    m_pCamera = nullptr;
    m_pScene = nullptr;
}
