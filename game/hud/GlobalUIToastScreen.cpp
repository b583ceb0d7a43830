/*
 * Shows queued notices one by one through a single layout. ToastMessage appends to m_messages, and
 * OnUpdate works on the front entry, whose progress and remaining duration together tell its
 * phase: progress rises, then the duration runs down, then progress falls. Requests from other
 * threads wait in a static list and pass through the same ToastMessage check when the game thread
 * collects them.
 */
#include "game/hud/GlobalUIToastScreen.h"

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUIScreenNames.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// Carries string-table ids instead of texts, so the lookup happens on the thread that collects the
// toast.
struct PendingToast
{
    unsigned int m_uIcon, m_uTitle, m_uText;
    float m_fDuration;
    unsigned int m_uSound, m_uFlag;
};
// Guards s_pending. Both are static, so a toast can be handed over without a screen object at
// hand.
KeCoreMutex s_pendingMutex;
std::vector<PendingToast> s_pending;

// Sets the texture in any case but resets touch only when the visibility really changes. A missing
// control is skipped.
void SetIconEnabled(KeUIControlBase* pControl, unsigned int icon, unsigned int enabled)
{
    if (!pControl)
        return;
    pControl->m_uTextureHash = icon;
    if (pControl->m_uVisible != enabled)
    {
        pControl->m_uVisible = enabled;
        pControl->ResetTouch();
    }
}
}

GlobalUIToastScreen::GlobalUIToastScreen()
    : HUDObjBase("toast", GlobalUIScreenNames::k_LAYOUT_PREFIX, nullptr), m_pNormalIcon(nullptr), m_pFlagIcon(nullptr)
{
    if (m_pControl)
    {
        m_pNormalIcon = m_pControl->FindFirstDecendantByName("normalicon");
        m_pFlagIcon = m_pControl->FindFirstDecendantByName("flagicon");
    }
}

GlobalUIToastScreen::~GlobalUIToastScreen()
{
    m_messages.RemoveAll();
}

unsigned int GlobalUIToastScreen::ToastMessage(unsigned int icon, const KeStringT<unsigned short>& title,
                                               const KeStringT<unsigned short>& text, float duration,
                                               unsigned int sound, unsigned int flagIcon)
{
    // The negated comparison also refuses NaN, which "duration <= 0" would let through.
    if (!(duration > 0.0f) || !std::isfinite(duration))
    {
        std::fprintf(stderr, "toast refused: its duration %g s is not a positive time\n", (double)duration);
        return 0;
    }
    // Progress keeps its default of 0, by which OnUpdate recognises a toast that has not started.
    Message message;
    message.m_uIcon = icon;
    message.m_title = title;
    message.m_text = text;
    message.m_fDuration = duration;
    message.m_uSound = sound;
    message.m_bFlagIcon = flagIcon;
    m_messages.Add(message);
    return 1;
}

unsigned int GlobalUIToastScreen::ToastMessage(unsigned int icon, unsigned int titleId, unsigned int textId,
                                               float duration, unsigned int sound, unsigned int flagIcon)
{
    KeStringT<unsigned short> title, text;
    if (g_pKeUIManager)
    {
        title = g_pKeUIManager->GetString(titleId);
        text = g_pKeUIManager->GetString(textId);
    }
    return ToastMessage(icon, title, text, duration, sound, flagIcon);
}

void GlobalUIToastScreen::QueueFromAnyThread(unsigned int icon, unsigned int titleId, unsigned int textId,
                                             float duration, unsigned int sound, unsigned int flagIcon)
{
    KeCoreMutexLock lock(s_pendingMutex);
    s_pending.push_back(PendingToast{icon, titleId, textId, duration, sound, flagIcon});
}

void GlobalUIToastScreen::TakeQueuedFromOtherThreads()
{
    // Swapping keeps the lock short: the string lookups run after it is released, and toasts
    // queued meanwhile wait for the next call.
    std::vector<PendingToast> taken;
    {
        KeCoreMutexLock lock(s_pendingMutex);
        taken.swap(s_pending);
    }
    for (const PendingToast& t : taken)
        ToastMessage(t.m_uIcon, t.m_uTitle, t.m_uText, t.m_fDuration, t.m_uSound, t.m_uFlag);
}

void GlobalUIToastScreen::OnUpdate(float dt)
{
    if (m_messages.GetCount() == 0)
    {
        SetTargetAlpha(0.0f, 1);
        return;
    }
    const float animateTime = GlobalUIScreenNames::GetAnimateTime();
    // With 0.2 s and a dt of 0.05 s the step is 0.25, so a fade takes four updates. An animation
    // time of 0 completes it in one and avoids the division.
    const float step = animateTime > 0.0f ? dt / animateTime : 1.0f;
    Message& m = m_messages[0];
    if (m.m_fProgress < 1.0f && m.m_fDuration > 0.0f)
    {
        // First update of this toast: its texts, sound and icons are set before any of it becomes
        // visible.
        if (m.m_fProgress == 0.0f)
        {
            if (g_pKeUIManager)
            {
                g_pKeUIManager->SetDynamicString(GlobalUIKeys::TOAST_TEXT, m.m_text.GetText());
                g_pKeUIManager->SetDynamicString(GlobalUIKeys::TOAST_TITLE, m.m_title.GetText());
                g_pKeUIManager->TriggerAudio(m.m_uSound, 1.0f);
            }
            // When the layout has just one of the two icons, that one serves both kinds of toast.
            SetIconEnabled(m_pNormalIcon, m.m_uIcon, m.m_bFlagIcon == 0 || !m_pFlagIcon ? 1u : 0u);
            SetIconEnabled(m_pFlagIcon, m.m_uIcon, m.m_bFlagIcon != 0 || !m_pNormalIcon ? 1u : 0u);
        }
        // Capped at exactly 1, the value that ends the fade in and lets the duration start to
        // count.
        m.m_fProgress = m.m_fProgress + step < 1.0f ? m.m_fProgress + step : 1.0f;
        SetTargetAlpha(m.m_fProgress, 1);
    }
    else if (m.m_fProgress > 0.0f && m.m_fDuration <= 0.0f)
    {
        // The spent duration keeps a half-faded toast in this branch; by its progress alone it
        // would look as if it were fading in.
        m.m_fProgress -= step;
        if (m.m_fProgress > 0.0f)
        {
            SetTargetAlpha(m.m_fProgress, 1);
            return;
        }
        // Order matters: every later toast moves forward one place.
        for (unsigned int i = 0; i + 1 < m_messages.GetCount(); ++i)
            m_messages[i] = m_messages[i + 1];
        // After the shift the last toast stands in two places, or the only one is still there;
        // dropping the last place removes it.
        m_messages.SetCount(m_messages.GetCount() - 1);
        SetTargetAlpha(0.0f, 1);
    }
    else
    {
        // Fully shown. The update that brings the duration to 0 or below still ends here, and the
        // fade out starts on the next one.
        m.m_fDuration -= dt;
    }
}
