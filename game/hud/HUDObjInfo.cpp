/*
 * Turns the subject's race figures into dynamic strings and stacked messages once per update, and
 * passes button presses on to the world. Text is formatted into one of two shared buffers and
 * handed to the UI manager under an id, and a message then refers to that id. Splits and laps are
 * edge-triggered: the object remembers what it last showed and reacts when the subject's value
 * differs. OnRestart lays the rows out and clears that memory, and OnUpdate refreshes the rows and
 * looks for new events.
 */
#include "game/hud/HUDObjInfo.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsRGBAfVariable.h"
#include "engine/app/KeGamepad.h"
#include "engine/app/KeInputManager.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/HUDFormats.h"
#include "game/hud/HUDKeys.h"
#include "game/hud/HUDLink.h"
#include "game/track/HUDSubject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
KeExposedVarsF32Variable s_cameraBlendTime("Game/HUD/Info/Camera Blend Time", 0.3f, 0.0f, 1.0f, 0.01f);
KeExposedVarsRGBAfVariable s_negSplitColour("Game/HUD/Info/Neg Split Col",
                                            KeCoreColourF32T<0, 1, 2, 3>(0.92f, 0.28f, 0.28f, 1.0f));

constexpr const char* k_PREFIX = "hud.hud.ui.layout.";
constexpr float k_MPH_TO_KMH = 1.609344f;
constexpr float k_KM_TO_MILES = 0.6213712f;
constexpr float k_NEEDLE_SWEEP = 1.6f * 3.14159265f;   // -144 to +144 degrees
// The text for no target, or no lap yet.
constexpr const char* k_NO_TIME = "- : - - : - - -";

typedef HUDMessageStack::MessageDef Message;
typedef KeUIControlBase::Colour Colour;

Colour White() { return Colour(1.0f, 1.0f, 1.0f, 1.0f); }
Colour NegativeColour()
{
    const KeCoreColourF32T<0, 1, 2, 3>& c = s_negSplitColour.m_value;
    return Colour(c.c[0], c.c[1], c.c[2], c.c[3]);
}

// Truncation toward zero that a car's figures cannot break: NaN reads as 0
// and the range stops at what an int holds.
int Truncate(float value)
{
    if (!(value == value))
        return 0;
    // The bounds are the largest floats an int can hold on either side, so the conversion cannot
    // overflow.
    return int(std::clamp(value, -2147483520.0f, 2147483520.0f));
}

unsigned int Metric()
{
    // Without an application object the display is metric.
    return g_pApp ? g_pApp->m_uKilometres : 1u;
}

void SetDynamic(unsigned int id, const KeStringT<unsigned short>& text)
{
    // A string that holds no text returns null here, so the manager's empty text stands in for it.
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(id, text.GetText() ? text.GetText() : g_pKeUIManager->m_emptyText.GetText());
}

void SetDynamic8(unsigned int id, const KeStringT<char>& text)
{
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(id, text.GetText() ? text.GetText() : "");
}

void ResetTouchIfChanged(KeUIControlBase* control, unsigned int enabled)
{
    if (!control)
        return;
    // Touch state is reset only when visibility flips. Doing it on every update would keep
    // disturbing a press in progress.
    if (control->m_uVisible != enabled)
    {
        control->m_uVisible = enabled;
        control->ResetTouch();
    }
}
}  // namespace

// Indexed by ePos, so the order has to follow that enum.
const char* const HUDObjInfo::k_STACK_NAMES[POS_COUNT] = {"infostack", "messagestack", "driftstack", "cornerstack"};
// Indexed directly by the co-driver call; calls 5 to 9 repeat the times of calls 0 to 4.
const float HUDObjInfo::k_CORNER_DURATIONS[10] = {2.0f, 2.0f, 2.5f, 2.75f, 3.25f, 2.0f, 2.0f, 2.5f, 2.75f, 3.25f};

HUDObjInfo::HUDObjInfo(const char* name)
    : HUDObjBase(name, k_PREFIX, nullptr), m_uNextSplit(0), m_uNextBehindSplit(0), m_uCornerCounter(0), m_uLastLap(1)
{
    // -1 means nothing shown yet. A subject split that also reads -1 therefore compares equal and
    // is not taken as a new one.
    for (unsigned int i = 0; i < 3; ++i)
        m_fShownSplits[i] = m_fShownBehindSplits[i] = -1.0f;
    m_pRPMNeedle = Find(k_NEEDLE_NAME);
    m_pPauseButton = Find("pause");
    m_pRespotButton = Find("respot");
    m_pCameraButton = Find("camera");
    Find("timer");
    // A node of another type casts to null, and users of the stacks test for that.
    for (unsigned int i = 0; i < POS_COUNT; ++i)
        m_pStacks[i] = dynamic_cast<HUDMessageStack*>(Find(k_STACK_NAMES[i]));
    // Both buffers are reused by all the formatting below, so a text has to reach the UI manager
    // before the next one is formatted.
    m_text16.IntReserve(128);
    m_text8.IntReserve(128);
    // These three ids are added here and removed by the destructor; keep the two lists in step.
    if (g_pKeUIManager)
    {
        const unsigned short empty[1] = {0};
        g_pKeUIManager->AddDynamicString(HUDKeys::INFO_CHAMP_GAP, empty);
        g_pKeUIManager->AddDynamicString(HUDKeys::INFO_RACE_TIME, empty);
        g_pKeUIManager->AddDynamicString(HUDKeys::INFO_POSITION, empty);
    }
}

HUDObjInfo::~HUDObjInfo()
{
    if (g_pKeUIManager)
    {
        g_pKeUIManager->RemoveDynamicString(HUDKeys::INFO_CHAMP_GAP);
        g_pKeUIManager->RemoveDynamicString(HUDKeys::INFO_RACE_TIME);
        g_pKeUIManager->RemoveDynamicString(HUDKeys::INFO_POSITION);
    }
}

// A position out of range or a stack the layout lacks drops the message quietly.
void HUDObjInfo::StackMessage(ePos pos, const HUDMessageStack::MessageDef& message)
{
    if (HUDMessageStack* stack = GetStack(pos))
        stack->StackMessage(message);
}

void HUDObjInfo::OnReset()
{
    for (KeCoreRefPtr<HUDMessageStack>& stack : m_pStacks)
        if (stack)
            stack->Reset();
    // Taking over the current lap keeps UpdateLaps from treating a lap already under way as a new
    // one. The split memory is left alone here; OnRestart clears it.
    m_uLastLap = m_pSubject ? m_pSubject->m_uLap : 1u;
}

void HUDObjInfo::OnRestart()
{
    for (unsigned int i = 0; i < 3; ++i)
        m_fShownSplits[i] = m_fShownBehindSplits[i] = -1.0f;
    m_uNextSplit = m_uNextBehindSplit = m_uCornerCounter = 0;
    for (KeCoreRefPtr<HUDMessageStack>& stack : m_pStacks)
        if (stack)
            stack->Reset();
    const HUDSubject* s = m_pSubject;
    const unsigned int positionGoal = s && s->m_bIsPositionGoal ? 1u : 0u;
    // These fix the order of the rows; the next update fills them in place.
    if (!positionGoal)
        PushPersistent(HUDKeys::INFO_TIME, HUDKeys::ICON_TIME, 1.0f);
    else
        PushPersistent(HUDKeys::INFO_RACE_TIME, HUDKeys::ICON_RACE_TIME, 1.0f);
    PushPersistent(HUDKeys::INFO_TARGET, HUDSubject::ICON_TARGET, 1.0f);
    if (positionGoal)
        PushPersistent(HUDKeys::INFO_POSITION, HUDKeys::ICON_RACE_TIME, 1.0f);
    // On the first stage the target row itself carries the championship gap, so a separate gap row
    // is needed only from later stages on.
    if (s && s->m_bChampionship && !s->m_bChampionshipFirstStage)
        PushPersistent(HUDKeys::INFO_CHAMP_GAP, HUDKeys::ICON_CHAMP_TOTAL, 1.0f);
}

void HUDObjInfo::PushPersistent(unsigned int text, unsigned int icon, float iconScale, unsigned int effect)
{
    Message m;
    m.m_uText = text;
    m.m_colour = White();
    m.m_fDuration = HUDMessageStack::k_NO_END;
    // The text id doubles as the message id, which lets each update address the same row again
    // instead of naming a new one.
    m.m_uID = text;
    m.m_uIcon = icon;
    m.m_fIconScale = iconScale;
    m.m_uEffect = effect;
    StackMessage(POS_INFO, m);
}

void HUDObjInfo::SetTime(unsigned int id, float seconds, unsigned int noMinus)
{
    GlobalUI::FormatTime(m_text8, seconds, 1, noMinus, 0);
    SetDynamic8(id, m_text8);
}

void HUDObjInfo::OnUpdate(float)
{
    // The private helpers dereference the subject without a test and rely on this one. UpdateSplit
    // has to run before UpdateLead, which compares against the split it recorded. UpdateLaps runs
    // last, so a split arriving together with a new lap is still handled before the split memory
    // is cleared.
    if (!m_pSubject)
        return;
    UpdateSpeedGearDistance();
    UpdatePersistentRows();
    UpdateSplit();
    if (m_pSubject->m_bIsPositionGoal)
        UpdateLead();
    UpdateAnnouncements();
    UpdateButtons();
    UpdateAmendMessage();
    UpdateControllerCamera();
    UpdateLaps();
}

void HUDObjInfo::UpdateSpeedGearDistance()
{
    const HUDSubject& s = *m_pSubject;
    const unsigned int metric = Metric();
    // The shown speed is cut, not rounded: 60 mph is 96.56 km/h and reads 96.
    const float speed = metric ? s.m_fSpeedMPH * k_MPH_TO_KMH : s.m_fSpeedMPH;
    HUDFormats::FormatIntUnit(m_text16, HUDKeys::INFO_SPEED, Truncate(speed), metric ? HUDKeys::UNIT_KMH : HUDKeys::UNIT_MPH);
    SetDynamic(HUDKeys::INFO_SPEED, m_text16);

    if (KeUIControlBase* needle = m_pRPMNeedle.Get())
    {
        // Half of the maximum revs gives t = 0.5 and an upright needle at 0; none gives -0.8 pi
        // and the maximum +0.8 pi. A maximum of zero parks the needle at the low end instead of
        // dividing by it.
        const float t = s.m_fMaxRPM > 0.0f ? std::clamp(s.m_fRPM / s.m_fMaxRPM, 0.0f, 1.0f) : 0.0f;
        needle->m_localTransform.m_fRotation = t * k_NEEDLE_SWEEP - 0.5f * k_NEEDLE_SWEEP;
        needle->m_uRotationAnimating = 0;
        needle->m_localTransform.m_uDirty = 1;
    }

    // Reverse and neutral take their text from the string table; the other gears are printed as
    // numbers.
    if (s.m_iGear == -1 || s.m_iGear == 0)
    {
        if (g_pKeUIManager)
            SetDynamic(HUDKeys::INFO_GEAR, g_pKeUIManager->GetTableString(s.m_iGear == -1 ? HUDKeys::GEAR_REVERSE
                                                                                         : HUDKeys::GEAR_NEUTRAL));
    }
    else
    {
        m_text8.Sprintf("%u", unsigned(s.m_iGear));
        SetDynamic8(HUDKeys::INFO_GEAR, m_text8);
    }

    // Laps and distance share one dynamic string, so the layout needs a single text for both kinds
    // of track.
    if (s.m_bLooped)
        HUDFormats::FormatLaps(m_text16, HUDKeys::OUT_OF_FORMAT, s.m_uLap, s.m_uNumLaps);
    else
    {
        // Metres to kilometres, held at 0 once the car is past the line. With the line at 12000
        // and the car at 4500 this is 7.5 km, or about 4.66 miles.
        float distance = std::max(0.0f, s.m_fFinishLineDistance - s.m_fDistanceAlongTrack) / 1000.0f;
        if (!metric)
            distance *= k_KM_TO_MILES;
        HUDFormats::FormatRealUnit(m_text16, HUDKeys::INFO_DISTANCE, distance,
                                   metric ? HUDKeys::UNIT_KM : HUDKeys::UNIT_MILES);
    }
    SetDynamic(HUDKeys::INFO_DISTANCE, m_text16);
}

void HUDObjInfo::UpdatePersistentRows()
{
    const HUDSubject& s = *m_pSubject;
    // With a position to beat, the target row holds a place instead of a time, and none of the
    // championship or lap-time cases below apply.
    if (s.m_bIsPositionGoal)
    {
        SetTime(HUDKeys::INFO_RACE_TIME, s.m_fTimer, 0);
        PushPersistent(HUDKeys::INFO_RACE_TIME, HUDKeys::ICON_RACE_TIME, 1.2f);
        GlobalUI::GetPositionString(m_text16, s.m_uTargetPosition);
        SetDynamic(HUDKeys::INFO_TARGET, m_text16);
        PushPersistent(HUDKeys::INFO_TARGET, HUDSubject::ICON_TARGET, 1.0f);
        GlobalUI::GetPositionString(m_text16, s.m_uRacePosition);
        SetDynamic(HUDKeys::INFO_POSITION, m_text16);
        PushPersistent(HUDKeys::INFO_POSITION, HUDKeys::ICON_POSITION, 1.0f);
        return;
    }
    // A looped track shows the time of the current lap, and its target below is the best lap;
    // otherwise both are times for the whole run.
    SetTime(HUDKeys::INFO_TIME, s.m_bLooped ? s.m_fLapTime : s.m_fTimer, 0);
    PushPersistent(HUDKeys::INFO_TIME, HUDKeys::ICON_TIME, 1.2f);
    // The first stage puts the gap in the target row. Later stages put the championship time there
    // and the gap in its own row, which OnRestart has already placed.
    if (s.m_bChampionship && s.m_bChampionshipFirstStage)
    {
        SetTime(HUDKeys::INFO_TARGET, s.m_fChampionshipGap, 0);
        PushPersistent(HUDKeys::INFO_TARGET, HUDKeys::ICON_CHAMP_GAP, 0.9f);
    }
    else if (s.m_bChampionship)
    {
        SetTime(HUDKeys::INFO_TARGET, s.m_fChampionshipTime, 0);
        PushPersistent(HUDKeys::INFO_TARGET, HUDKeys::ICON_CHAMP_TOTAL, 1.2f);
        SetTime(HUDKeys::INFO_CHAMP_GAP, s.m_fChampionshipGap, 0);
        PushPersistent(HUDKeys::INFO_CHAMP_GAP, HUDKeys::ICON_CHAMP_GAP, 0.9f);
    }
    else
    {
        const float target = s.m_bLooped ? s.m_fBestLapTime : s.m_fTargetTime;
        // Zero and k_NO_LAP are exact markers for a missing time, so plain equality is enough and
        // dashes are shown.
        if (target == 0.0f || target == HUDSubject::k_NO_LAP)
            SetDynamic8(HUDKeys::INFO_TARGET, KeStringT<char>(k_NO_TIME));
        else
            SetTime(HUDKeys::INFO_TARGET, target, 0);
        PushPersistent(HUDKeys::INFO_TARGET, s.m_uTargetIcon, s.m_bTargetIconIsPicture ? 0.9f : 1.2f);
    }
}

void HUDObjInfo::UpdateSplit()
{
    const HUDSubject& s = *m_pSubject;
    // There are three splits a lap; after the third, nothing happens until a new lap or a restart
    // sets the index back to 0.
    if (m_uNextSplit > 2)
        return;
    const unsigned int index = m_uNextSplit;
    if (s.m_fSplitTimes[index] == m_fShownSplits[index])
        return;
    // The split is marked as shown before the checks below can return. One with nothing to compare
    // against is thus used up, and the next update waits for the following split.
    m_fShownSplits[index] = s.m_fSplitTimes[index];
    ++m_uNextSplit;
    float d = 0.0f;
    unsigned int icon = 0;
    if (s.m_bIsPositionGoal)
    {
        d = s.m_fSplitGap;
        icon = HUDKeys::ICON_GAP_AHEAD;
        // The negated test turns away NaN as well as zero and negative gaps.
        if (!(d > 0.0f))
            return;
    }
    else
    {
        if (!(s.m_fTargetSplitTimes[index] > 0.0f))
            return;
        // Negative means faster than the target: 62.4 against 63.1 gives -0.7, shown in green.
        d = s.m_fSplitTimes[index] - s.m_fTargetSplitTimes[index];
        if (s.m_bTargetFromGhost)
            icon = d < 0.0f ? HUDKeys::ICON_SPLIT_AHEAD : HUDKeys::ICON_SPLIT_BEHIND;
        else
            icon = s.m_uGhostOwnerIcon;
    }
    if (d == HUDSubject::k_NO_LAP)
        return;
    GlobalUI::FormatTime(m_text8, d, 1, 1, 0);
    // The time is formatted without its minus, so the sign is added after it: -0.7 ends in " -".
    // For a timed ghost target the ahead or behind icon tells the direction instead.
    if (!s.m_bTargetFromGhost)
        m_text8 += d < 0.0f ? " -" : " +";
    SetDynamic8(HUDKeys::INFO_SPLIT, m_text8);
    Message m;
    m.m_uText = HUDKeys::INFO_SPLIT;
    m.m_colour = d < 0.0f ? Colour(0.0f, 1.0f, 0.0f, 1.0f) : NegativeColour();
    m.m_fDuration = 6.5f;
    m.m_uID = 0;
    m.m_uIcon = icon;
    m.m_fIconScale = 1.0f;
    m.m_uEffect = 0;
    StackMessage(POS_INFO, m);
    // The subject hears only of comparisons that were really displayed; the early returns above
    // skip this call.
    m_pSubject->OnSplitTimeShown(d, index);
}

void HUDObjInfo::UpdateLead()
{
    const HUDSubject& s = *m_pSubject;
    if (m_uNextBehindSplit > 2)
        return;
    const unsigned int index = m_uNextBehindSplit;
    // Waits for a new time from behind and for the player's own split at the same index, since the
    // lead is the difference of the two.
    if (s.m_fBehindSplitTimes[index] == m_fShownBehindSplits[index] || m_fShownSplits[index] < 0.0f)
        return;
    m_fShownBehindSplits[index] = s.m_fBehindSplitTimes[index];
    ++m_uNextBehindSplit;
    // Own split 60.0 and 61.5 behind give -1.5, a lead of 1.5 seconds. It is shown only while the
    // player is first; in other places the split is used up without a message.
    const float d = m_fShownSplits[index] - s.m_fBehindSplitTimes[index];
    if (!(d < 0.0f) || s.m_uRacePosition > 1)
        return;
    GlobalUI::FormatTime(m_text8, d, 1, 1, 0);
    m_text8 += " -";
    SetDynamic8(HUDKeys::INFO_LEAD, m_text8);
    Message m;
    m.m_uText = HUDKeys::INFO_LEAD;
    m.m_colour = Colour(0.0f, 1.0f, 0.0f, 1.0f);
    m.m_fDuration = 5.0f;
    m.m_uIcon = HUDKeys::ICON_LEAD;
    m.m_uEffect = 2;
    StackMessage(POS_INFO, m);
}

void HUDObjInfo::UpdateAnnouncements()
{
    const HUDSubject& s = *m_pSubject;
    // Pushed again on each update while the condition holds, under a fixed id. The 0.1 second
    // duration therefore lets it vanish soon after the car has turned round.
    if (s.m_fWrongWayTime > 1.0f)
    {
        Message m;
        m.m_uText = HUDKeys::WRONG_WAY_TEXT;
        m.m_fDuration = 0.1f;
        m.m_uID = HUDKeys::WRONG_WAY_ID;
        m.m_uIcon = HUDKeys::ICON_WRONG_WAY;
        m.m_uEffect = 1;
        StackMessage(POS_CENTRE, m);
    }
    // Refreshed in the same way, but the last distance stays for a second after the drift ends.
    if (s.m_fDriftDistance > 5.0f)
    {
        HUDFormats::FormatInt(m_text16, HUDKeys::DRIFT_FORMAT, Truncate(s.m_fDriftDistance));
        SetDynamic(HUDKeys::INFO_DRIFT, m_text16);
        Message m;
        m.m_uText = HUDKeys::INFO_DRIFT;
        m.m_fDuration = 1.0f;
        m.m_uID = HUDKeys::DRIFT_ID;
        m.m_uIcon = HUDKeys::ICON_DRIFT;
        m.m_uEffect = 2;
        StackMessage(POS_DRIFT, m);
    }
    // The limit also guards the ten-entry duration table. Nothing here clears the call, so each
    // update that still sees one in range pushes another icon.
    if (s.m_bShowNavIcons && s.m_uCoDriverCall <= 9)
    {
        char id[32];
        // The running number gives each icon its own id ("Corner0", "Corner1"), so two equal calls
        // in a row stay separate messages.
        std::snprintf(id, sizeof(id), "Corner%i", int(m_uCornerCounter));
        ++m_uCornerCounter;
        Message m;
        m.m_uText = 0;
        m.m_fDuration = k_CORNER_DURATIONS[s.m_uCoDriverCall];
        m.m_uID = KeNameHash(id);
        m.m_uIcon = HUDKeys::GetCornerIcon(s.m_uCoDriverCall);
        m.m_uEffect = 2;
        StackMessage(POS_CORNERS, m);
    }
}

void HUDObjInfo::UpdateButtons()
{
    const HUDSubject& s = *m_pSubject;
    // Graphics detection hides all three buttons, whatever the individual permissions say.
    const unsigned int allowed = !s.m_bGraphicsDetect && s.m_bButtonsEnabled ? 1u : 0u;
    ResetTouchIfChanged(m_pPauseButton.Get(), allowed && s.m_bAllowPause ? 1u : 0u);
    ResetTouchIfChanged(m_pRespotButton.Get(), allowed && s.m_bAllowRespot ? 1u : 0u);
    ResetTouchIfChanged(m_pCameraButton.Get(), allowed && s.m_bAllowCamera ? 1u : 0u);
}

void HUDObjInfo::UpdateAmendMessage()
{
    // This method is public and can be called outside OnUpdate, so it tests the subject itself.
    if (!m_pSubject)
        return;
    const float amend = m_pSubject->m_fTimeAmend;
    // Exactly zero means no amendment, and the row, which has no end of its own, has to be taken
    // out by id.
    if (amend == 0.0f)
    {
        if (HUDMessageStack* stack = GetStack(POS_INFO))
            stack->RemoveMessageID(HUDKeys::INFO_AMEND);
        return;
    }
    // The minus is left out of the text; colour and icon tell the two apart. An amendment of 5 is
    // a penalty, one of -2 a bonus.
    SetTime(HUDKeys::INFO_AMEND, amend, 1);
    Message m;
    m.m_uText = HUDKeys::INFO_AMEND;
    m.m_fDuration = HUDMessageStack::k_NO_END;
    m.m_uID = HUDKeys::INFO_AMEND;
    m.m_fIconScale = 1.0f;
    m.m_uEffect = 0;
    if (amend >= 0.0f)
    {
        m.m_colour = NegativeColour();
        m.m_uIcon = HUDKeys::ICON_PENALTY;
    }
    else
    {
        m.m_colour = Colour(0.6f, 0.95f, 0.95f, 0.5f);
        m.m_uIcon = HUDKeys::ICON_BONUS;
    }
    StackMessage(POS_INFO, m);
}

void HUDObjInfo::UpdateControllerCamera()
{
    HUDLink* world = HUDLink::GetWorld();
    if (!world || !g_pInputManager)
        return;
    // Any connected pad may switch the camera, and two pads pressed in the same update switch it
    // twice.
    for (unsigned int i = 0; i < g_pInputManager->m_uNumGamepads; ++i)
    {
        if (!g_pInputManager->m_gamepads[i].GetIsJustPressed(KeGamepad::eButton_Y))
            continue;
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(HUDKeys::UI_BUTTON, 1.0f);
        world->NextCamera(s_cameraBlendTime.m_value);
    }
}

void HUDObjInfo::UpdateLaps()
{
    const HUDSubject& s = *m_pSubject;
    // Going from lap 1 to 2 of 3 only clears the split memory; going from 2 to 3 also announces
    // the final lap. A lap number that drops is simply taken over below.
    if (s.m_uLap > m_uLastLap)
    {
        if (s.m_uLap == s.m_uNumLaps)
        {
            Message m;
            m.m_uText = HUDKeys::FINAL_LAP_TEXT;
            m.m_fDuration = 2.0f;
            m.m_uID = HUDKeys::FINAL_LAP_TEXT;
            m.m_uEffect = 1;
            StackMessage(POS_CENTRE, m);
        }
        m_uNextSplit = m_uNextBehindSplit = 0;
        for (unsigned int i = 0; i < 3; ++i)
            m_fShownSplits[i] = m_fShownBehindSplits[i] = -1.0f;
    }
    m_uLastLap = s.m_uLap;
}

void HUDObjInfo::OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int event)
{
    HUDLink* world = HUDLink::GetWorld();
    if (!world)
        return;
    // Events arrive as name hashes. The camera button uses the same blend time as the pad, so both
    // switch alike.
    if (event == KeNameHashConst("pause"))
        world->Pause();
    else if (event == HUDKeys::RESPOT_EVENT)
        world->RespotPlayer();
    else if (event == KeNameHashConst("camera"))
        world->NextCamera(s_cameraBlendTime.m_value);
}
