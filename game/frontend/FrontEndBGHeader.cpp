/*
 * Runs the menu bar: it loads the layout, keeps references to its named controls, and on each
 * Update fades two groups of them and pulses the badges from save-data flags. Screens steer it
 * through the enable mask followed by UpdateEnabled, and through SetCurrentState, which refreshes
 * title, icon and coin count. Touches travel the other way: OnTouch turns a button's event hash
 * into an exit of the current screen, or into a dialog or page. Title and coins are written as
 * dynamic strings of the UI manager, not into the controls. Create builds it all and Destroy
 * undoes it, also from the destructor.
 */
#include "game/frontend/FrontEndBGHeader.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeUI.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/StateModeTypes.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndStateBase.h"
#include "game/hud/GlobalUI.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"

#include <cmath>
#include <cstdio>

namespace
{
const char k_LAYOUT[] = "database.frontend.ui.layout.main_ui";
// The dynamic strings the bar writes (the overlay registers them).
const unsigned int k_HEADER_TITLE = KeNameHashConst("HEADER_TITLE");
const unsigned int k_NUM_COINS = KeNameHashConst("NUM_COINS");
// The bar draws under every screen's own layout.
const int k_RENDER_LAYER = -100;

// The layout's event names of the bar's buttons.
const unsigned int k_EVENT_BACK = KeNameHashConst("back");
const unsigned int k_EVENT_NEXT = KeNameHashConst("next");
const unsigned int k_EVENT_OPTIONS = KeNameHashConst("options");
const unsigned int k_EVENT_PROFILE = KeNameHashConst("profile");
// Inbox leaves for the messages screen, while the messages event further down opens a dialog and
// leaves the screen in place.
const unsigned int k_EVENT_INBOX = KeNameHashConst("inbox");
const unsigned int k_EVENT_CREDITS = KeNameHashConst("credits");
const unsigned int k_EVENT_GARAGE = KeNameHashConst("garage");
const unsigned int k_EVENT_MESSAGES = KeNameHashConst("messages");
const unsigned int k_EVENT_RATE_US = KeNameHashConst("rate_us");
const unsigned int k_EVENT_WEB_PAGE = KeNameHashConst("facebookfind");

// Changes a control's enabled flag only when it differs, dropping its touch.
void SetShown(KeUIControlBase* control, unsigned int shown)
{
    // A missing control is skipped here, so callers can pass a lookup's result untested. An
    // unchanged flag returns early because Update calls this every frame, and a reset each time
    // would drop a press in progress.
    if (!control || control->m_uVisible == shown)
        return;
    control->m_uVisible = shown;
    control->ResetTouch();
}

void SetGreyed(KeUIControlBase* control, unsigned int greyed)
{
    // The cast lets null and any control that is not a button pass without effect.
    if (KeUIControlButton* button = dynamic_cast<KeUIControlButton*>(control))
    {
        if (button->m_uDisabled != greyed)
            button->SetDisabled(greyed);
    }
}

void SetScale(KeUIControlBase* control, float scale)
{
    if (!control)
        return;
    control->m_localTransform.m_fScaleX = scale;
    control->m_localTransform.m_fScaleY = scale;
    // The scale is written straight into the transform, so the dirty flag has to be raised by
    // hand.
    control->m_localTransform.m_uDirty = 1;
}

// A group that fades as a whole: shown while its fade is above 0, at the
// fade's value as alpha.
void ApplyFade(KeUIControlBase* control, const GlobalUIFadeHelper& fade)
{
    if (!control)
        return;
    // At 0 the group is switched off instead of being drawn transparent, which also resets its
    // touch. At 0.25 it is on with an alpha of 0.25.
    SetShown(control, fade.m_fCurrent > 0.0f ? 1u : 0u);
    control->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, fade.m_fCurrent);
    // The fade owns the colour from here, so a colour animation is marked as not running.
    control->m_uColourAnimating = 0;
}
}  // namespace

FrontEndBGHeader::FrontEndBGHeader()
    : m_uEnableMask(k_MASK_CREATED), m_pCurrentState(nullptr), m_fPulsePhase(0.0f), m_bRateUsShown(0)
{
}

FrontEndBGHeader::~FrontEndBGHeader()
{
    Destroy();
}

void FrontEndBGHeader::Create(KeSceneNodeScene* scene)
{
    // Without a UI manager the root stays null. The scene node is still made, and the steps that
    // need controls are skipped.
    if (g_pKeUIManager)
        m_pRoot = g_pKeUIManager->CreateFromLayout(k_LAYOUT, nullptr);
    if (m_pRoot && g_pGlobalUI)
        g_pGlobalUI->GetFocusHandler().AddControlTree(m_pRoot);
    m_pUINode = KeCoreAllocator::New<KeSceneNodeUI>();
    if (m_pUINode)
    {
        m_pUINode->SetUINode(m_pRoot);
        m_pUINode->ChangeRenderLayer(k_RENDER_LAYER);
        if (scene)
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_pUINode.Get()));
    }
    if (m_pRoot)
    {
        // Touches reach OnTouch through a canvas. The root is one when it names itself as its
        // canvas, and that test is what makes the downcast valid.
        if (m_pRoot->GetCanvas() == m_pRoot.Get())
            static_cast<KeUIControlCanvas*>(m_pRoot.Get())->SetListener(this);
        FindControls();
        // Set again here because Create may follow a Destroy. The value has all bits but 0x10 and
        // 0x40, so web page and rate-us start hidden, while back and next start shown but greyed.
        m_uEnableMask = k_MASK_CREATED;
        UpdateEnabled();
        SetShown(m_pNewAch.Get(), 0);
        SetShown(m_pNewCar.Get(), 0);
        SetShown(m_pNewAchMsg.Get(), 0);
    }
    m_controlsFade.Set(0.0f, 0.0f, 6000.0f);
    m_blackBarsFade.Set(0.0f, 0.0f, 6000.0f);
    // A step of no time puts the fades and badges on the controls at once, so the layout's own
    // colours do not stand until the first real update.
    Update(0.0f);
}

void FrontEndBGHeader::FindControls()
{
    // Needs m_pRoot, which Create has tested. The names must match the layout's; the control named
    // prev is the back button.
    m_pNext = m_pRoot->FindFirstDecendantByName("next");
    m_pPrev = m_pRoot->FindFirstDecendantByName("prev");
    m_pType = m_pRoot->FindFirstDecendantByName("type");
    m_pCredits = m_pRoot->FindFirstDecendantByName("credits");
    m_pControls = m_pRoot->FindFirstDecendantByName("controls");
    m_pBlackBars = m_pRoot->FindFirstDecendantByName("black_bars");
    m_pWebPage = m_pRoot->FindFirstDecendantByName("facebookfind");
    m_pProfile = m_pRoot->FindFirstDecendantByName("profile");
    m_pOptions = m_pRoot->FindFirstDecendantByName("options");
    m_pGarage = m_pRoot->FindFirstDecendantByName("garage");
    m_pBG = m_pRoot->FindFirstDecendantByName("bg");
    m_pRateUs = m_pRoot->FindFirstDecendantByName("rate_us");
    m_pNewCar = m_pRoot->FindFirstDecendantByName("newcar");
    m_pNewAch = m_pRoot->FindFirstDecendantByName("newach");
    m_pMessages = m_pRoot->FindFirstDecendantByName("messages");
    m_pMsgIcon = m_pRoot->FindFirstDecendantByName("msg_icon");
    m_pNewAchMsg = m_pRoot->FindFirstDecendantByName("newach_msg");
}

void FrontEndBGHeader::ReleaseControls()
{
    // Drops the counted references, so that they do not keep single controls alive after the tree
    // is taken apart.
    m_pNext = m_pPrev = m_pType = m_pCredits = m_pControls = m_pBlackBars = nullptr;
    m_pWebPage = m_pProfile = m_pOptions = m_pGarage = m_pBG = m_pRateUs = nullptr;
    m_pNewCar = m_pNewAch = m_pMessages = m_pMsgIcon = m_pNewAchMsg = nullptr;
}

void FrontEndBGHeader::Destroy()
{
    // Unwinds Create step by step: focus handler, scene node, control references, listener, root.
    // The pointers are tested first and end as null, so the destructor can run this again after an
    // explicit call.
    if (m_pRoot && g_pGlobalUI)
        g_pGlobalUI->GetFocusHandler().RemoveControlTree(m_pRoot);
    if (m_pUINode)
    {
        m_pUINode->SetUINode(KeCoreRefPtr<KeUIControlBase>());
        m_pUINode->RemoveFromParent(1);
    }
    m_pUINode = nullptr;
    ReleaseControls();
    if (m_pRoot)
    {
        // The canvas was given a plain pointer to this object. It is cleared while the tree
        // exists, since anything else still holding the tree could otherwise send touches to a bar
        // that is gone.
        if (m_pRoot->GetCanvas() == m_pRoot.Get())
            static_cast<KeUIControlCanvas*>(m_pRoot.Get())->SetListener(nullptr);
        // The tree keeps counted sibling links until it is taken apart.
        m_pRoot->RemoveFromParent(1);
    }
    m_pRoot = nullptr;
    m_pCurrentState = nullptr;
}

float FrontEndBGHeader::GetBadgeScale(float phase)
{
    // A triangle wave over the phase, smoothed by a half sine so the badge
    // rests a moment at both sizes.
    const float w = phase < 0.5f ? 2.0f * phase : 1.0f - 2.0f * (phase - 0.5f);
    // Phase 0 gives w = 0, s = 0 and scale 1.2; phase 0.25 gives w = 0.5, s = 0.5 and 1.45; phase
    // 0.5 gives w = 1, s = 1 and 1.7.
    const float s = (std::sin((w - 0.5f) * 3.14159265f) + 1.0f) * 0.5f;
    return 1.2f * (1.0f - s) + 1.7f * s;
}

void FrontEndBGHeader::Update(float dt)
{
    m_controlsFade.Update(dt);
    ApplyFade(m_pControls.Get(), m_controlsFade);
    m_blackBarsFade.Update(dt);
    ApplyFade(m_pBlackBars.Get(), m_blackBarsFade);

    m_fPulsePhase += 2.0f * dt;
    // Keeps just the fraction, so the phase stays below 1 after a long frame too: 0.9 plus a dt of
    // 0.1 makes 1.1, which becomes 0.1.
    m_fPulsePhase -= std::floor(m_fPulsePhase);
    const float scale = GetBadgeScale(m_fPulsePhase);

    // Read afresh each frame, so a badge goes out once its flag is cleared elsewhere. With no
    // progress loaded the badges count as off.
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const unsigned int newAchievement = progress && progress->GetAchievements().m_uNewCompletion ? 1u : 0u;
    SetShown(m_pNewAch.Get(), newAchievement);
    SetScale(m_pNewAch.Get(), scale);
    // A championship's car is chosen inside the championship, not in the garage.
    const unsigned int newCar =
        progress && progress->m_uLastGameType != 3 && (progress->m_uFlags & k_NEW_CAR_FLAG) ? 1u : 0u;
    SetShown(m_pNewCar.Get(), newCar);
    SetScale(m_pNewCar.Get(), scale);
    // Without the message icon the unread badge is left alone and keeps the hidden state Create
    // gave it.
    if (m_pMsgIcon)
    {
        SetScale(m_pNewAchMsg.Get(), scale);
        SetShown(m_pNewAchMsg.Get(), progress && progress->GetMessages().GetNumUnreadMessages() > 0 ? 1u : 0u);
    }
}

void FrontEndBGHeader::SetCurrentState(FrontEndStateBase* state)
{
    // Stored first because both calls below read it. The pointer is not counted, so a screen has
    // to be replaced or cleared here before it is deleted.
    m_pCurrentState = state;
    UpdateHeaderText();
    if (state)
        SetUpdateNumCoins();
}

void FrontEndBGHeader::UpdateHeaderText()
{
    if (!g_pKeUIManager)
        return;
    if (!m_pCurrentState)
    {
        g_pKeUIManager->SetDynamicString(k_HEADER_TITLE, "");
        SetShown(m_pType.Get(), 0);
        return;
    }
    // A title of 0 means none: the string is emptied and the icon hidden, even if the screen names
    // an icon.
    const unsigned int title = m_pCurrentState->GetTitle();
    // GetString looks among the dynamic strings first, then the string tables.
    const KeStringT<unsigned short> text = title ? g_pKeUIManager->GetString(title) : KeStringT<unsigned short>();
    if (text.GetLength() > 0)
        g_pKeUIManager->SetDynamicString(k_HEADER_TITLE, text.GetText());
    else
        g_pKeUIManager->SetDynamicString(k_HEADER_TITLE, "");
    if (m_pType)
    {
        unsigned int icon = m_pCurrentState->GetTitleIconHash();
        // A screen without its own icon shows that of the last game type, or of type 0 when no
        // progress is loaded.
        if (icon == 0)
        {
            GameSaveDataProgress* progress = CurrentProgress();
            icon = StateModeTypes::GetGlobalGameTypeIcon(progress ? progress->m_uLastGameType : 0u);
        }
        m_pType->m_uTextureHash = icon;
        SetShown(m_pType.Get(), text.GetLength() > 0 ? 1u : 0u);
    }
}

void FrontEndBGHeader::SetUpdateNumCoins()
{
    GameSaveDataProgress* progress = CurrentProgress();
    char text[16];
    // An int prints as 11 characters at most, as in -2147483648, so 16 hold it with its
    // terminator.
    std::snprintf(text, sizeof(text), "%i", progress ? int(progress->GetNumCoins()) : 0);
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(k_NUM_COINS, text);
    // The screen and the globe are told after the string is written, so either can already rely on
    // the new count.
    if (m_pCurrentState)
        m_pCurrentState->OnUpdateCoins();
    if (g_pFrontEnd)
        g_pFrontEnd->GetGlobe().UpdateCoins();
}

void FrontEndBGHeader::UpdateEnabled()
{
    // Shown and greyed are separate bits: k_MASK_SELECTION_LOCKED, 0x3F7, has both 0x100 and
    // 0x200, so next is visible but greyed, while back has 0x80 without 0x400 and can be pressed.
    const unsigned int mask = m_uEnableMask;
    SetShown(m_pOptions.Get(), (mask & MASK_OPTIONS) ? 1u : 0u);
    SetShown(m_pProfile.Get(), (mask & MASK_PROFILE) ? 1u : 0u);
    SetShown(m_pMessages.Get(), (mask & MASK_MESSAGES) ? 1u : 0u);
    SetShown(m_pWebPage.Get(), (mask & MASK_WEB_PAGE) ? 1u : 0u);
    SetShown(m_pGarage.Get(), (mask & MASK_GARAGE) ? 1u : 0u);
    SetRateUsEnabled((mask & MASK_RATE_US) ? 1u : 0u);
    SetShown(m_pCredits.Get(), (mask & MASK_CREDITS) ? 1u : 0u);
    SetShown(m_pPrev.Get(), (mask & MASK_PREV) ? 1u : 0u);
    SetGreyed(m_pPrev.Get(), (mask & MASK_PREV_GREYED) ? 1u : 0u);
    SetShown(m_pNext.Get(), (mask & MASK_NEXT) ? 1u : 0u);
    SetGreyed(m_pNext.Get(), (mask & MASK_NEXT_GREYED) ? 1u : 0u);
}

void FrontEndBGHeader::SetRateUsEnabled(unsigned int on)
{
    GameSaveDataProgress* progress = CurrentProgress();
    const unsigned int rated = progress && (progress->m_uFlags & k_RATED_FLAG) ? 1u : 0u;
    // Keeps the outcome, not the request. OnSetInactive feeds it back in, so that second check can
    // hide the button but not bring back one the mask left out.
    m_bRateUsShown = on && !rated ? 1u : 0u;
    SetShown(m_pRateUs.Get(), m_bRateUsShown);
}

unsigned int FrontEndBGHeader::GetBGEnabled() const
{
    return m_pBG ? m_pBG->m_uVisible : 1u;
}

void FrontEndBGHeader::SetPrevTextHash(unsigned int id)
{
    if (m_pPrev)
        m_pPrev->m_uTextId = id;
}

void FrontEndBGHeader::SetNextTextHash(unsigned int id)
{
    if (m_pNext)
        m_pNext->m_uTextId = id;
}

KeUIControlBase* FrontEndBGHeader::GetNamed(const char* name) const
{
    return m_pRoot ? m_pRoot->FindFirstDecendantByName(name) : nullptr;
}

void FrontEndBGHeader::OnLeaderboardsChanged()
{
    if (m_pCurrentState)
        m_pCurrentState->OnLeaderboardsChanged();
}

void FrontEndBGHeader::OnSetInactive(unsigned int inactive)
{
    // A rating done in the store hides the button once the game is back.
    if (inactive == 0)
        SetRateUsEnabled(m_bRateUsShown);
}

void FrontEndBGHeader::SetFocusOnBack()
{
    if (m_pPrev && g_pGlobalUI)
        g_pGlobalUI->GetFocusHandler().FindFirstFocus(m_pPrev);
}

void FrontEndBGHeader::SetFocusOnNext()
{
    if (m_pNext && g_pGlobalUI)
        g_pGlobalUI->GetFocusHandler().FindFirstFocus(m_pNext);
}

void FrontEndBGHeader::OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int eventHash)
{
    // The buttons act only while the bar is fully shown and a screen that is
    // not already leaving is current.
    if (m_controlsFade.m_fCurrent != 1.0f || !m_pCurrentState || m_pCurrentState->GetIsAnimatingOut())
        return;
    // The events that leave the screen, each with the exit passed to AnimateOut. A button that
    // leads to another screen needs a row here; the events below the loop leave the current screen
    // in place.
    const struct
    {
        unsigned int m_uEvent;
        FrontEndStateBase::eStateEvent m_eExit;
    } k_EXITS[] = {
        {k_EVENT_BACK, FrontEndStateBase::EVENT_BACK},         {k_EVENT_NEXT, FrontEndStateBase::EVENT_NEXT},
        {k_EVENT_OPTIONS, FrontEndStateBase::EVENT_OPTIONS},   {k_EVENT_PROFILE, FrontEndStateBase::EVENT_PROFILE},
        {k_EVENT_INBOX, FrontEndStateBase::EVENT_MESSAGES},    {k_EVENT_CREDITS, FrontEndStateBase::EVENT_CREDITS},
        {k_EVENT_GARAGE, FrontEndStateBase::EVENT_GARAGE},
    };
    for (const auto& exit : k_EXITS)
    {
        if (eventHash == exit.m_uEvent)
        {
            m_pCurrentState->AnimateOut(exit.m_eExit);
            return;
        }
    }
    if (eventHash == k_EVENT_MESSAGES)
    {
        if (GameSaveDataProgress* progress = CurrentProgress())
            progress->GetMessages().OpenMessageDialog();
    }
    else if (eventHash == k_EVENT_RATE_US)
    {
        FrontEndStateBase::OpenRateUs();
    }
    else if (eventHash == k_EVENT_WEB_PAGE)
    {
        FrontEndStateBase::OpenWebPage();
    }
}
