/*
 * Runs the race overlay by steering target alphas: Create builds the window, the scene and one
 * object per slot, and SetMode then decides which slots head for 1 and which for 0. Update
 * refreshes the shared subject first and the objects after it, so they work from current values.
 * Pausing sits on top of the mode: while m_bPaused is set, SetMode only records the new mode, and
 * SetPaused applies it on resuming. Reset and Restart return to MODE_NONE with slots 0 to 12
 * hidden, so a SetMode has to follow before an object shows again.
 */
#include "game/hud/HUD.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeBase.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/hud/HUDObjAttractMode.h"
#include "game/hud/HUDObjCameraSelect.h"
#include "game/hud/HUDObjControls.h"
#include "game/hud/HUDObjCountdown.h"
#include "game/hud/HUDObjDamage.h"
#include "game/hud/HUDObjFinish.h"
#include "game/hud/HUDObjGraphicsDetect.h"
#include "game/hud/HUDObjMinimap.h"
#include "game/hud/HUDObjUniqueIntro.h"
#include "game/hud/HUDObjUniquePause.h"
#include "game/hud/HUDObjUniqueResults.h"
#include "game/track/HUDSubject.h"

namespace
{
KeExposedVarsBoolVariable s_disable("Game/HUD/Disable", false);
// The slots the mode changes fade; the pause slot and the spare are left alone.
constexpr unsigned int k_MODE_SLOTS = 12;
constexpr unsigned int k_NO_PAUSE_SLOT = 14;
// The one layout the alternative family's three screens are built from.
constexpr const char* k_UNIQUE_SCREEN = "unique_screen";
}  // namespace

// Create reads both switches to decide which slots get an object, and ApplyMode and SetPaused read
// ms_bAlternativeFamily again later. Keep its value unchanged while a HUD exists, or the fades
// won't match the screens that were built.
unsigned int HUD::ms_bAlternativeFamily = 1;
unsigned int HUD::ms_bDamage = 1;

HUD::HUD()
    : m_ePreviousMode(MODE_RACING), m_eMode(MODE_NONE), m_bPaused(0), m_pObjects{}, m_pSubject(nullptr),
      m_uPauseSlot(SLOT_PAUSE)
{
}

HUD::~HUD()
{
    Destroy();
}

// Slots are overwritten without deleting what they held, so a second Create needs a Destroy in
// between. The new objects aren't given m_pSubject here, so SetSubject has to be called after
// Create.
void HUD::Create()
{
    m_pWindow = KeCoreAllocator::New<KeSceneNodeWindow>();
    m_pScene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_pCamera = KeCoreAllocator::New<KeSceneNodeCamera>();
    if (m_pWindow)
    {
        m_pWindow->SetNodeName("HUD");
        // The HUD draws over whatever the windows before it drew.
        m_pWindow->QueueRenderField(&m_pWindow->m_uClearColourEnabled, 0u);
        m_pWindow->QueueRenderField(&m_pWindow->m_uClearDepthEnabled, 0u);
        m_pWindow->QueueRenderField(&m_pWindow->m_uClearStencilEnabled, 0u);
        m_pWindow->OnCreate(KeSceneNodeWindowCreationParams());
        m_pWindow->QueueRenderField(&m_pWindow->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
        m_pWindow->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
        if (m_pScene)
            m_pWindow->SetScene(m_pScene);
        if (m_pCamera)
            m_pWindow->SetCamera(m_pCamera);
        if (g_pKeSceneManager)
            g_pKeSceneManager->AddWindow(k_WINDOW_ORDER, m_pWindow);
    }

    for (HUDObjBase*& object : m_pObjects)
        object = nullptr;
    m_pObjects[SLOT_CONTROLS] = new HUDObjControls("controls");
    m_pObjects[SLOT_MINIMAP] = new HUDObjMinimap("minimap");
    m_pObjects[SLOT_INFO] = new HUDObjInfo("info");
    m_pObjects[SLOT_COUNTDOWN] = new HUDObjCountdown("countdown");
    m_pObjects[SLOT_CAMERA_SELECT] = new HUDObjCameraSelect("camera_select");
    m_pObjects[SLOT_GRAPHICS_DETECT] = new HUDObjGraphicsDetect("gfx_detect");
    m_pObjects[SLOT_ATTRACT_BOTTOM] = new HUDObjAttractMode("attract_mode_bottom");
    m_pObjects[SLOT_ATTRACT_TOP] = new HUDObjAttractMode("attract_mode_top");
    // Without the alternative family the results, pause and intro slots stay null. Their modes
    // then show nothing, which is why slot users test for null.
    if (ms_bAlternativeFamily)
    {
        m_pObjects[SLOT_RESULTS] = new HUDObjUniqueResults(k_UNIQUE_SCREEN);
        m_pObjects[SLOT_FINISH] = new HUDObjFinish("finish");
        m_pObjects[SLOT_PAUSE] = new HUDObjUniquePause(k_UNIQUE_SCREEN);
        m_pObjects[SLOT_INTRO] = new HUDObjUniqueIntro(k_UNIQUE_SCREEN);
    }
    else
        m_pObjects[SLOT_FINISH] = new HUDObjFinish("finish");
    if (ms_bDamage)
        m_pObjects[SLOT_DAMAGE] = new HUDObjDamage("damage");

    m_pRoot = KeCoreAllocator::New<KeSceneNodeBase>();
    // Attaches in slot order, whatever order the objects were created in above.
    for (HUDObjBase* object : m_pObjects)
        if (object && m_pRoot)
            object->AddToScene(m_pRoot.Get());
    if (m_pScene && m_pRoot)
        m_pScene->AddChildTail(m_pRoot);
    HideAllObjects(1, 0);
    m_bPaused = 0;
}

// Can be called repeatedly: each pointer is cleared once released, so the destructor's call does
// nothing after an explicit Destroy. The subject isn't deleted, as the HUD only borrows it.
void HUD::Destroy()
{
    if (m_pRoot)
    {
        m_pRoot->RemoveFromParent(0);
        m_pRoot = nullptr;
    }
    for (HUDObjBase*& object : m_pObjects)
    {
        if (!object)
            continue;
        object->AddToScene(nullptr);
        delete object;
        object = nullptr;
    }
    if (m_pScene)
    {
        m_pScene->RemoveFromParent(1);
        m_pScene = nullptr;
    }
    m_pCamera = nullptr;
    if (m_pWindow)
    {
        m_pWindow->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
        // The scene manager was handed the window in Create, so it has to let go of it before the
        // reference here is dropped.
        if (g_pKeSceneManager)
            g_pKeSceneManager->RemoveWindow(m_pWindow.Get());
        m_pWindow = nullptr;
    }
}

void HUD::SetSubject(HUDSubject* subject)
{
    m_pSubject = subject;
    for (HUDObjBase* object : m_pObjects)
        if (object)
            object->m_pSubject = subject;
}

void HUD::Update(float dt)
{
    if (m_pSubject)
        m_pSubject->Update(dt);
    if (m_pRoot)
    {
        // The objects keep running: clearing the switch shows the current state at once.
        if (s_disable.m_value)
            m_pRoot->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
        else
            m_pRoot->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
    }
    // Neither the pause nor a target alpha of 0 stops an object's updates.
    for (HUDObjBase* object : m_pObjects)
        if (object)
            object->Update(dt);
}

void HUD::Show(unsigned int slot, unsigned int instant)
{
    if (slot < SLOT_COUNT && m_pObjects[slot])
        m_pObjects[slot]->SetTargetAlpha(1.0f, instant);
}

void HUD::SetMode(eMode mode)
{
    if (mode == MODE_PREVIOUS)
        mode = m_ePreviousMode;
    // Asking for the current mode again does nothing. Code that needs the mode applied afresh
    // first sets m_eMode to MODE_NONE, as SetPaused, Reset and Restart do.
    if (mode == m_eMode)
        return;
    // A step of zero seconds refreshes the subject without advancing time, so objects about to
    // appear don't start from the values of the last frame.
    if (m_pSubject)
        m_pSubject->Update(0.0f);
    m_eMode = mode;
    if (m_bPaused)
        return;
    ApplyMode();
}

void HUD::ApplyMode()
{
    // This sweep must come before the switch, or it would overwrite the targets set there. An
    // object used by both the old and the new mode, such as the minimap from MODE_RACING_COUNTDOWN
    // to MODE_RACING, gets 0 and then 1 within one call, with no Update in between.
    for (unsigned int slot = 0; slot < k_MODE_SLOTS; ++slot)
        if (m_pObjects[slot])
            m_pObjects[slot]->SetTargetAlpha(0.0f, 0);
    switch (m_eMode)
    {
    case MODE_INTRO:
        Show(SLOT_INTRO, 1);
        break;
    case MODE_CAMERA_SELECT:
        Show(SLOT_CAMERA_SELECT, 1);
        break;
    case MODE_RACING_COUNTDOWN:
    case MODE_RACING:
        Show(SLOT_COUNTDOWN, 1);
        for (unsigned int slot : {SLOT_CONTROLS, SLOT_INFO, SLOT_MINIMAP, SLOT_DAMAGE})
            Show(slot, 0);
        break;
    case MODE_FINISH:
        Show(SLOT_FINISH, 1);
        break;
    case MODE_RESULTS:
        // OnReset is called directly, so the slot needs its own null test besides the one in Show.
        // The reset also runs when a pause over the results ends, because resuming applies the
        // mode again.
        if (m_pObjects[SLOT_RESULTS])
        {
            m_pObjects[SLOT_RESULTS]->OnReset();
            Show(SLOT_RESULTS, ms_bAlternativeFamily ? 0u : 1u);
        }
        break;
    case MODE_GRAPHICS_DETECT:
        for (unsigned int slot : {SLOT_INFO, SLOT_MINIMAP, SLOT_DAMAGE, SLOT_GRAPHICS_DETECT})
            Show(slot, 0);
        break;
    case MODE_ATTRACT:
        Show(SLOT_ATTRACT_BOTTOM, 0);
        Show(SLOT_ATTRACT_TOP, 0);
        break;
    // MODE_NOTHING and MODE_NONE end here with every mode slot fading out. MODE_PREVIOUS was
    // already replaced in SetMode.
    default:
        break;
    }
}

void HUD::SetPaused(unsigned int paused, unsigned int animate)
{
    // Reduced to 0 or 1 so that any nonzero value compares equal to a pause already in force.
    paused = paused ? 1u : 0u;
    if (paused == m_bPaused)
        return;
    m_bPaused = paused;
    // A pause slot of SLOT_COUNT or more means no pause object: pausing then still hides the
    // mode's objects but puts nothing in their place.
    HUDObjBase* pause = m_uPauseSlot < SLOT_COUNT ? m_pObjects[m_uPauseSlot] : nullptr;
    GlobalUIMousePointer* pointer = g_pGlobalUI ? g_pGlobalUI->GetPointer() : nullptr;
    if (paused)
    {
        HideAllObjects(0, animate);
        // The last argument means "at once", the reverse of animate. With animate 1 and the
        // alternative family on it is 0 and the screen fades in; any other combination gives 1.
        if (pause)
            pause->SetTargetAlpha(1.0f, animate && ms_bAlternativeFamily ? 0u : 1u);
        // Controllers and remotes move through the pause screen with the pointer.
        if (pointer)
            pointer->m_bEnabled = 1;
        return;
    }
    if (pointer)
        pointer->m_bEnabled = 0;
    if (pause)
        pause->SetTargetAlpha(0.0f, 1);
    // Clearing m_eMode gets past SetMode's test for an unchanged mode. Paused in MODE_RACING (4),
    // m_eMode becomes 10, SetMode(4) sees a difference and ApplyMode brings the race objects back.
    // A mode set during the pause is the one applied.
    const eMode mode = m_eMode;
    m_eMode = MODE_NONE;
    SetMode(mode);
}

void HUD::HideAllObjects(unsigned int includePause, unsigned int animate)
{
    // SLOT_PAUSE + 1 is 13, so slots 0 to 12 are covered; otherwise the loop ends at slot 11.
    const unsigned int last = includePause ? SLOT_PAUSE + 1 : k_MODE_SLOTS;
    for (unsigned int slot = 0; slot < last; ++slot)
        if (m_pObjects[slot])
            m_pObjects[slot]->SetTargetAlpha(0.0f, animate ? 0u : 1u);
}

void HUD::Reset()
{
    m_eMode = MODE_NONE;
    for (HUDObjBase* object : m_pObjects)
        if (object)
            object->OnReset();
    m_bPaused = 0;
    HideAllObjects(1, 0);
}

// Like Reset, but each object also gets OnRestart, right after its own OnReset and before the next
// object's turn.
void HUD::Restart()
{
    m_eMode = MODE_NONE;
    for (HUDObjBase* object : m_pObjects)
    {
        if (!object)
            continue;
        object->OnReset();
        object->OnRestart();
    }
    m_bPaused = 0;
    HideAllObjects(1, 0);
}

void HUD::OnLeaderboardsChanged()
{
    for (HUDObjBase* object : m_pObjects)
        if (object)
            object->OnLeaderboardsChanged();
}

void HUD::OnSetInactive(unsigned int inactive)
{
    for (HUDObjBase* object : m_pObjects)
        if (object)
            object->OnSetInactive(inactive);
}

void HUD::StackMessage(HUDObjInfo::ePos pos, const HUDMessageStack::MessageDef& message)
{
    // The cast gives null for an empty slot, so a message that arrives before Create or after
    // Destroy is dropped.
    if (HUDObjInfo* info = dynamic_cast<HUDObjInfo*>(m_pObjects[SLOT_INFO]))
        info->StackMessage(pos, message);
}

void HUD::UpdateAmendMessage()
{
    HUDObjInfo* info = dynamic_cast<HUDObjInfo*>(m_pObjects[SLOT_INFO]);
    if (!info)
        return;
    if (m_pSubject)
        m_pSubject->Update(0.0f);
    info->UpdateAmendMessage();
}

HUDObjCountdown* HUD::GetCountdown() const
{
    // The unchecked casts in these getters rely on Create putting exactly this type in the slot.
    // An empty slot comes back as null.
    return static_cast<HUDObjCountdown*>(m_pObjects[SLOT_COUNTDOWN]);
}

HUDObjCameraSelect* HUD::GetCameraSelect() const
{
    return static_cast<HUDObjCameraSelect*>(m_pObjects[SLOT_CAMERA_SELECT]);
}

HUDObjFinish* HUD::GetFinish() const
{
    return static_cast<HUDObjFinish*>(m_pObjects[SLOT_FINISH]);
}

unsigned int HUD::GetFinishShown() const
{
    const HUDObjFinish* finish = GetFinish();
    // Gives 0 when there is no finish object, when it has no layout, or when its slide state is 0.
    return finish && finish->m_finishObj && finish->m_slide != 0 ? 1u : 0u;
}
