/*
 * Runs a queue of message boxes in which only index 0 is shown and driven. Show and ShowMessages
 * append to it; boxes from other threads wait in a locked list until TakeQueuedFromOtherThreads
 * passes them to Show. OnUpdate fades the front box in, fills its texts and focus, and once
 * m_bClosing is set fades it out and removes it. Touches, the OK and Back presses and a finished
 * download answer through Close, whose callback may change the queue, so references into the queue
 * must not be used after it.
 */
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/GlobalUIControlUtil.h"

#include "engine/app/KeAnalyticEvent.h"
#include "engine/app/KeEventTracker.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeFileOnDemand.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILink.h"
#include "game/hud/GlobalUIScreenNames.h"
#include "game/savedata/GameSaveDataServices.h"

#include <vector>

// Indexed by eType. Types 1 and 2 share the "yesno" node and differ only in whether the close
// button shows.
const char* const GlobalUIModalScreen::k_TYPE_NODES[TYPE_COUNT] = {
    "ok", "yesno", "yesno", "type3", "type4", "type5", "tip", "confirm", "tuning", "experience", "download_content",
    "type11"};
// Compared with the front message's title to choose between the inbox and the ordinary box.
const unsigned int GlobalUIModalScreen::k_MESSAGES_TITLE = KeNameHashConst("messages");

namespace
{
// Whether the close button shows for each type; types above 11 show it.
const unsigned int k_CLOSE_BUTTON[GlobalUIModalScreen::TYPE_COUNT] = {1, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1};

// OnTouch matches these hashes against the events of the layout's buttons; an event with another
// name does nothing there.
constexpr unsigned int k_EVENT_YES = KeNameHashConst("modal_yes");
constexpr unsigned int k_EVENT_NO = KeNameHashConst("modal_no");
constexpr unsigned int k_EVENT_RATE_US = KeNameHashConst("rate_us");
constexpr unsigned int k_EVENT_RETRY = KeNameHashConst("modal_retry");
constexpr unsigned int k_EVENT_EXPERIENCE_NEXT = KeNameHashConst("experience_next");
constexpr unsigned int k_EVENT_EXPERIENCE_PREV = KeNameHashConst("experience_prev");
constexpr unsigned int k_DOWNLOAD_PROGRESS_FORMAT = KeNameHashConst("DOWNLOAD_PROGRESS_FORMAT");
constexpr unsigned int k_DOWNLOAD_FAILED_FORMAT = KeNameHashConst("DOWNLOAD_FAILED_FORMAT");

const char* const k_INITIAL_TITLE = "Test Title";
const char* const k_INITIAL_TEXT = "Testing text, Testing text, Testing text, Testing text, Testing text, Testing text, "
                                   "Testing text, ";

// One Show call's arguments, held by value. The context pointer is only carried along, so it must
// stay valid until the box has been answered.
struct PendingBox
{
    unsigned int m_uTitle, m_uText;
    GlobalUIModalScreen::eType m_eType;
    float m_fAlpha;
    GlobalUIModalScreen::Callback m_pCallback;
    void* m_pContext;
    unsigned int m_uIcon;
};
// Guards s_pending. Both live outside the class instance, so the static QueueFromAnyThread needs
// no screen object.
KeCoreMutex s_pendingMutex;
std::vector<PendingBox> s_pending;

// Turns each byte into one 16-bit character; null gives an empty string. The cast through unsigned
// char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Multi-byte sequences are not
// decoded.
KeStringT<unsigned short> Widen(const char* text)
{
    KeStringT<unsigned short> out;
    unsigned short c[2] = {0, 0};
    for (const char* p = text ? text : ""; *p; ++p)
    {
        c[0] = (unsigned short)(unsigned char)*p;
        out.IntConcat(c, 1);
    }
    return out;
}

// Gives 0 without a UI manager too, so Show then queues nothing but download boxes.
unsigned int HasText(unsigned int id)
{
    return g_pKeUIManager && !g_pKeUIManager->GetString(id).IsEmpty() ? 1u : 0u;
}
}

GlobalUIModalScreen::GlobalUIModalScreen()
    : HUDObjBase("modal_popups", GlobalUIScreenNames::k_LAYOUT_PREFIX, nullptr), m_pMessagesControl(nullptr),
      m_pMessageInfoControl(nullptr), m_pModalControl(nullptr), m_pIconControl(nullptr), m_pCloseButton(nullptr),
      m_pExperienceCallback(nullptr), m_uExperienceLevel(1), m_pRetryControl(nullptr), m_pProgressControl(nullptr)
{
    // Cleared first because the lookups below are skipped when the layout gave no control.
    for (KeUIControlBase*& pControl : m_pTypeControls)
        pControl = nullptr;
    if (g_pKeUIManager)
    {
        g_pKeUIManager->AddDynamicString(GlobalUIKeys::MODAL_TITLE, Widen(k_INITIAL_TITLE).GetText());
        g_pKeUIManager->AddDynamicString(GlobalUIKeys::MODAL_TEXT, Widen(k_INITIAL_TEXT).GetText());
        g_pKeUIManager->AddDynamicTexture(GlobalUIKeys::MODAL_ICON, GlobalUIKeys::MODAL_ICON);
        // Empty until the race mode names the level the box opens at.
        g_pKeUIManager->AddDynamicString(GlobalUIKeys::EXPERIENCE_NAME, Widen("").GetText());
        g_pKeUIManager->AddDynamicString(GlobalUIKeys::EXPERIENCE_DESCRIPTION, Widen("").GetText());
        g_pKeUIManager->AddDynamicString(GlobalUIKeys::DOWNLOAD_STATUS, m_downloadText.GetText());
        g_pKeUIManager->m_valueTable.Insert(GlobalUIKeys::DOWNLOAD_AMOUNT, 0.5f);
    }
    if (m_pControl)
    {
        // Types 1 and 2 look up the same name and so end up with the same pointer.
        for (unsigned int i = 0; i < TYPE_COUNT; ++i)
            m_pTypeControls[i] = m_pControl->FindFirstDecendantByName(k_TYPE_NODES[i]);
        m_pMessagesControl = m_pControl->FindFirstDecendantByName("messages");
        m_pMessageInfoControl = m_pControl->FindFirstDecendantByName("messageinfo");
        m_pModalControl = m_pControl->FindFirstDecendantByName("modal");
        m_pIconControl = m_pControl->FindFirstDecendantByName("modalicon");
        m_pCloseButton = m_pControl->FindFirstDecendantByName("closebutton");
        m_pRetryControl = m_pControl->FindFirstDecendantByName("retry");
        m_pProgressControl = m_pControl->FindFirstDecendantByName("progress");
        m_focusHandler.AddControlTree(m_pControl);
    }
}

// Undoes the constructor's registrations, each under the same condition it was made.
GlobalUIModalScreen::~GlobalUIModalScreen()
{
    if (m_pControl)
        m_focusHandler.RemoveControlTree(m_pControl);
    if (g_pKeUIManager)
    {
        g_pKeUIManager->RemoveDynamicString(GlobalUIKeys::MODAL_TITLE);
        g_pKeUIManager->RemoveDynamicString(GlobalUIKeys::MODAL_TEXT);
        g_pKeUIManager->RemoveDynamicTexture(GlobalUIKeys::MODAL_ICON);
        g_pKeUIManager->RemoveDynamicString(GlobalUIKeys::EXPERIENCE_NAME);
        g_pKeUIManager->RemoveDynamicString(GlobalUIKeys::EXPERIENCE_DESCRIPTION);
        g_pKeUIManager->RemoveDynamicString(GlobalUIKeys::DOWNLOAD_STATUS);
        const unsigned int index = g_pKeUIManager->m_valueTable.FindIndex(GlobalUIKeys::DOWNLOAD_AMOUNT);
        // 0xFFFFFFFF is the index for a key that isn't in the table, and must not be passed on for
        // removal.
        if (index != 0xFFFFFFFFu)
            g_pKeUIManager->m_valueTable.RemoveAtIndex(index);
    }
    // Boxes still queued here go without their callbacks being called.
    m_messages.IntDeleteAll();
}

// A startAlpha of 1 skips the fade-in. A refused box gives the caller no sign: the function
// returns nothing and the callback is never called.
void GlobalUIModalScreen::Show(unsigned int titleHash, unsigned int textHash, eType type, float startAlpha,
                               Callback callback, void* context, unsigned int iconHash)
{
    if (type != TYPE_DOWNLOAD && (!HasText(titleHash) || !HasText(textHash)))
        return;
    Message message;
    message.m_uTitle = titleHash;
    message.m_uText = textHash;
    message.m_uIcon = iconHash;
    message.m_fAlpha = startAlpha;
    message.m_eType = type;
    message.m_pCallback = callback;
    message.m_pContext = context;
    // A fresh record: a reused slot must not keep an earlier box's on-demand tag.
    m_messages.Add(message);
}

void GlobalUIModalScreen::ShowMessages()
{
    // The inbox is an ordinary queue entry with the marker title. It keeps the defaults of type 0,
    // alpha 0 and no callback, and it bypasses the text check in Show.
    Message message;
    message.m_uTitle = k_MESSAGES_TITLE;
    m_messages.Add(message);
}

void GlobalUIModalScreen::QueueFromAnyThread(unsigned int titleHash, unsigned int textHash, eType type,
                                             float startAlpha, Callback callback, void* context,
                                             unsigned int iconHash)
{
    // Only stores the arguments. The text check reads the string table, so it is left to Show on
    // the game thread.
    KeCoreMutexLock lock(s_pendingMutex);
    s_pending.push_back(PendingBox{titleHash, textHash, type, startAlpha, callback, context, iconHash});
}

void GlobalUIModalScreen::TakeQueuedFromOtherThreads()
{
    // Swapping the list out keeps the lock short: other threads don't wait while Show runs, and a
    // box they add meanwhile is taken next time. The boxes keep the order they were handed over
    // in.
    std::vector<PendingBox> taken;
    {
        KeCoreMutexLock lock(s_pendingMutex);
        taken.swap(s_pending);
    }
    for (const PendingBox& box : taken)
        Show(box.m_uTitle, box.m_uText, box.m_eType, box.m_fAlpha, box.m_pCallback, box.m_pContext, box.m_uIcon);
}

void GlobalUIModalScreen::RemoveFront()
{
    // Order matters here, tags included: every later box moves forward one place.
    for (unsigned int i = 0; i + 1 < m_messages.GetCount(); ++i)
        m_messages[i] = m_messages[i + 1];
    // Needs at least one box, because an unsigned count of 0 would wrap. OnUpdate returns early on
    // an empty queue, before it can get here.
    m_messages.SetCount(m_messages.GetCount() - 1);
}

// Button 0 stands for yes, OK or a finished download, and 1 for no or Back. Callers check
// m_bClosing first, which is what limits a box to one answer, so the flag has to be set before the
// callback runs.
void GlobalUIModalScreen::Close(Message& message, int button)
{
    message.m_bClosing = 1;
    // The callback may queue more boxes and so move the queue: nothing of the
    // message is read after it.
    const Callback callback = message.m_pCallback;
    void* const context = message.m_pContext;
    if (callback)
        callback(context, button);
}

unsigned int GlobalUIModalScreen::GetTreeAtRest() const
{
    // After the last box leaves, focus is dropped by the next OnUpdate, so the tree can come to
    // rest one update later than the queue empties.
    return m_messages.GetCount() == 0 && !m_focusHandler.GetFocus() ? 1u : 0u;
}

void GlobalUIModalScreen::OnUpdate(float dt)
{
    if (m_messages.GetCount() == 0)
    {
        m_focusHandler.SetFocus(KeCoreRefPtr<KeUIControlBase>(), 0);
        SetTargetAlpha(0.0f, 1);
        return;
    }
    const float animateTime = GlobalUIScreenNames::GetAnimateTime();
    // The share of a full fade covered by this update: 0.1 s of a 0.5 s fade gives 0.2, so five
    // updates complete it. An animation time of 0 gives 1, which finishes the fade at once and
    // avoids the division.
    const float step = animateTime > 0.0f ? dt / animateTime : 1.0f;
    const unsigned int inbox = m_messages[0].m_uTitle == k_MESSAGES_TITLE ? 1u : 0u;
    GlobalUIControlUtil::SetVisible(m_pModalControl, inbox ? 0u : 1u);
    GlobalUIControlUtil::SetVisible(m_pMessagesControl, inbox);

    if (m_messages[0].m_bClosing)
    {
        Message& m = m_messages[0];
        // Fading out uses the same step as fading in. Returning from this branch keeps a closing
        // box from reading presses or refreshing its texts.
        m.m_fAlpha -= step;
        if (m.m_fAlpha > 0.0f)
        {
            SetTargetAlpha(m.m_fAlpha, 1);
            return;
        }
        // The next box isn't touched until the following update, where it starts from its own
        // alpha with m_bStarted still 0.
        RemoveFront();
        SetTargetAlpha(0.0f, 1);
        return;
    }

    // An out-of-range type uses entry 0 of the tables: type 12 would show the "ok" group, while
    // the close button is decided from the raw type and shows.
    const unsigned int type = m_messages[0].m_eType < TYPE_COUNT ? m_messages[0].m_eType : 0u;
    GlobalUIControlUtil::SetVisible(m_pCloseButton, m_messages[0].m_eType < TYPE_COUNT ? k_CLOSE_BUTTON[type] : 1u);
    // A delta of 0 reports the current level without stepping it, so the owner can fill in its
    // texts. m_bStarted limits this to the box's first update.
    if (!m_messages[0].m_bStarted && m_messages[0].m_eType == TYPE_EXPERIENCE && m_pExperienceCallback)
        m_uExperienceLevel = m_pExperienceCallback->OnExperienceChanged(0, (int)m_uExperienceLevel);
    if (m_messages[0].m_eType == TYPE_DOWNLOAD)
        UpdateDownloadContent(m_messages[0]);
    // m_bClosing is tested again because the download update above may just have closed the box.
    // Waiting for full alpha means a press made during the fade-in doesn't answer.
    if (!m_messages[0].m_bClosing && m_messages[0].m_fAlpha >= 1.0f && GlobalUI::ms_pLink)
    {
        const unsigned int ok = GlobalUI::ms_pLink->GetHasJustPressedOK();
        // OK wins when both are pressed in one update; Back isn't even read then.
        const unsigned int back = ok ? 0u : GlobalUI::ms_pLink->GetHasJustPressedBackUnguarded();
        if (ok || back)
            Close(m_messages[0], ok ? 0 : 1);
    }

    // The reference is taken only now, since a callback run by Close above may have queued a box
    // and moved the array.
    Message& m = m_messages[0];
    if (g_pKeUIManager)
    {
        g_pKeUIManager->ChangeDynamicTexture(GlobalUIKeys::MODAL_ICON, m.m_uIcon);
        g_pKeUIManager->ChangeDynamicString(GlobalUIKeys::MODAL_TITLE, m.m_uTitle);
        g_pKeUIManager->ChangeDynamicString(GlobalUIKeys::MODAL_TEXT, m.m_uText);
    }
    GlobalUIControlUtil::SetVisible(m_pIconControl, m.m_uIcon != 0 ? 1u : 0u);
    // Clamped to exactly 1, which the full-alpha tests here and in UpdateDownloadContent rely on.
    // A box closed in this update starts to fade in the next.
    m.m_fAlpha = m.m_fAlpha + step < 1.0f ? m.m_fAlpha + step : 1.0f;
    SetTargetAlpha(m.m_fAlpha, 1);

    // All groups are hidden before one is shown. Setting each by its own index in a single pass
    // would hide a type 1 box again at index 2, which is the same node.
    for (KeUIControlBase* pGroup : m_pTypeControls)
        GlobalUIControlUtil::SetVisible(pGroup, 0);
    KeUIControlBase* pGroup = m_pTypeControls[type];
    GlobalUIControlUtil::SetVisible(pGroup, 1);
    // A download box is exempt because UpdateDownloadContent closes it.
    if (!pGroup && m.m_eType != TYPE_DOWNLOAD && m.m_fAlpha >= 1.0f)
        m.m_bClosing = 1;   // nothing to answer with: no callback

    // Drops the focus left by the previous box, so the search below starts within this box's
    // group. That search also runs in later updates whenever focus is missing.
    if (!m.m_bStarted)
        m_focusHandler.SetFocus(KeCoreRefPtr<KeUIControlBase>(), 0);
    if (!m_focusHandler.GetFocus() && pGroup)
        m_focusHandler.FindFirstFocus(KeCoreRefPtr<KeUIControlBase>(pGroup));
    m.m_bStarted = 1;
}

void GlobalUIModalScreen::UpdateDownloadContent(Message& message)
{
    // These defaults describe a missing record: full progress and not found, which closes the box
    // with button 0 once it has faded in.
    float progress = 1.0f;
    unsigned int found = 0;
    if (g_pFileManager)
    {
        // The platform's callbacks write the record under this lock.
        g_pFileManager->LockOnDemandMutux(1);
        const KeFileOnDemand* pRecord = g_pFileManager->GetOnDemandFile(message.m_onDemandTag);
        if (pRecord)
        {
            found = 1;
            // The texts are copied while the lock is held; nothing reads pRecord after the unlock.
            const KeStringT<unsigned short> description = Widen(pRecord->m_description.GetText());
            const KeStringT<unsigned short> additional = Widen(pRecord->m_additionalDescription.GetText());
            const KeStringT<unsigned short> error = Widen(pRecord->m_errorText.GetText());
            // The fallback when the format doesn't take two texts.
            m_downloadText = additional;
            // Both formats get the description first; the second text is the error after a failure
            // and the additional description otherwise.
            const unsigned int formatId = pRecord->m_failed ? k_DOWNLOAD_FAILED_FORMAT : k_DOWNLOAD_PROGRESS_FORMAT;
            const KeStringT<unsigned short> format =
                g_pKeUIManager ? g_pKeUIManager->GetString(formatId) : KeStringT<unsigned short>();
            // A pack is outside bytes: its format is used only when it takes two texts.
            if (GameSaveDataServices::FormatTakes(format, "ss"))
                m_downloadText.Sprintf(format.GetText(), description.GetText(),
                                       pRecord->m_failed ? error.GetText() : additional.GetText());
            // Retry and progress exclude each other: a failed record offers the button, a running
            // one the bar.
            GlobalUIControlUtil::SetVisible(m_pRetryControl, pRecord->m_failed ? 1u : 0u);
            GlobalUIControlUtil::SetVisible(m_pProgressControl, pRecord->m_failed ? 0u : 1u);
            progress = pRecord->m_progress;
        }
        g_pFileManager->LockOnDemandMutux(0);
    }
    // Without a record the status text keeps its last value; only the two controls are reset.
    if (!found)
    {
        GlobalUIControlUtil::SetVisible(m_pRetryControl, 0);
        GlobalUIControlUtil::SetVisible(m_pProgressControl, 1);
    }
    else if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(GlobalUIKeys::DOWNLOAD_STATUS, m_downloadText.GetText());
    if (g_pKeUIManager)
        g_pKeUIManager->m_valueTable.Insert(GlobalUIKeys::DOWNLOAD_AMOUNT, progress);
    // Kept last because the callback may move the queue that message points into.
    if (message.m_fAlpha >= 1.0f && !message.m_bClosing && (!found || progress >= 1.0f))
        Close(message, 0);
}

// Acts on the front box only. Unlike OK and Back, a touch can answer while the box is still fading
// in.
void GlobalUIModalScreen::OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int eventHash)
{
    if (m_messages.GetCount() == 0)
        return;
    Message& m = m_messages[0];
    if (eventHash == k_EVENT_YES || eventHash == k_EVENT_NO)
    {
        if (!m.m_bClosing)
            Close(m, eventHash == k_EVENT_YES ? 0 : 1);
    }
    else if (eventHash == k_EVENT_RATE_US)
    {
        if (m.m_bClosing)
            return;
        // Sets the flag directly instead of going through Close, so this button fades the box out
        // without running its callback.
        m.m_bClosing = 1;
        KeAnalyticEvent event("RateUsPressed");
        event.AddDetail("location", "InGame");
        if (g_pKeEventTracker)
            g_pKeEventTracker->TrackEvent(event);
        if (GlobalUI::ms_pLink)
            GlobalUI::ms_pLink->StartRateUs();
    }
    else if (eventHash == k_EVENT_RETRY)
    {
        // The box stays open; the following updates read the record again and switch the controls
        // to match.
        if (g_pFileManager)
            g_pFileManager->LoadOnDemand(m.m_onDemandTag);
    }
    else if (eventHash == k_EVENT_EXPERIENCE_NEXT || eventHash == k_EVENT_EXPERIENCE_PREV)
    {
        // Passes the stored level with a step of 1 or -1 and keeps what comes back, so the limits
        // at either end are the owner's decision.
        if (m_pExperienceCallback)
            m_uExperienceLevel = m_pExperienceCallback->OnExperienceChanged(
                eventHash == k_EVENT_EXPERIENCE_NEXT ? 1 : -1, (int)m_uExperienceLevel);
    }
}
