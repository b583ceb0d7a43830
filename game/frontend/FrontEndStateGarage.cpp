/*
 * Lets the player browse the car table in a live preview, tune the shown car and take it as the
 * current one by leaving with next. The preview leads: ChangeCar just asks it for a car, and
 * OnUpdate adopts that car once loading has ended, passing its saved setup through InitFromSetup
 * to the panel, name and lock. Tuning flows the other way, from the panel through
 * OnTuningValueChanged into the garage data and the preview. An exit first slides the panels out,
 * and OnUpdate changes screen when both reach 0. CommonInit and CommonExit switch the preview on
 * and off around each showing.
 */
#include "game/frontend/FrontEndStateGarage.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/StateMachine.h"
#include "game/frontend/FrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"

#include <string>

namespace
{
const unsigned int k_TITLE = KeNameHashConst("TITLE_GARAGE");
const unsigned int k_TITLE_ICON = KeNameHashConst("SHORTCUT_GARAGE");
const unsigned int k_TIP_TITLE = KeNameHashConst("GARAGE_TIP_TITLE");
const unsigned int k_TIP_TEXT = KeNameHashConst("GARAGE_TIP_TEXT");
const unsigned int k_TIP_MESSAGE = KeNameHashConst("GARAGE_TIP_MESSAGE");
const unsigned int k_GARAGE_CAR_NAME = KeNameHashConst("GARAGE_CAR_NAME");
// The layout's touch ids of the three garage buttons.
const unsigned int k_EVENT_PREV_CAR = KeNameHashConst("prevcar");
const unsigned int k_EVENT_NEXT_CAR = KeNameHashConst("nextcar");
const unsigned int k_EVENT_DEFAULTS = KeNameHashConst("defaults");
// The header's garage button.
constexpr unsigned int k_HEADER_GARAGE_BIT = 0x20u;
constexpr unsigned int k_CHAMPIONSHIP_GAME_TYPE = 3;

FrontEndCarRender* Preview()
{
    return g_pFrontEnd ? &g_pFrontEnd->GetCarRender() : nullptr;
}

// The car record of an id: the first car for an unknown id; null only with
// an empty (or missing) car table.
const VehicleDatabase::Car* CarOf(unsigned int id)
{
    if (!g_pVehicleDatabase || g_pVehicleDatabase->m_cars.GetCount() == 0)
        return nullptr;
    return &g_pVehicleDatabase->m_cars[g_pVehicleDatabase->GetCarIndexFromHash(id)];
}

void SetVisible(KeUIControlBase* control, unsigned int visible)
{
    const unsigned int v = visible ? 1u : 0u;
    // Touch is reset on a real change alone, so repeating the current state does not disturb a
    // touch in progress.
    if (!control || control->m_uVisible == v)
        return;
    control->m_uVisible = v;
    control->ResetTouch();
}

KeStringT<unsigned short> Widen(const char* text)
{
    KeStringT<unsigned short> out;
    unsigned short c[2] = {0, 0};
    for (const char* p = text ? text : ""; *p; ++p)
    {
        // The step through unsigned char stops bytes from 0x80 up being sign-extended: 0xE9
        // becomes 0x00E9, not 0xFFE9. Each byte becomes one character, so multi-byte encodings are
        // not decoded.
        c[0] = (unsigned short)(unsigned char)*p;
        out.IntConcat(c, 1);
    }
    return out;
}
}  // namespace

FrontEndStateGarage::FrontEndStateGarage()
    : m_pPrevCar(nullptr),
      m_pNextCar(nullptr),
      m_pCarImage(nullptr),
      m_pLocked(nullptr),
      m_pDefaults(nullptr),
      m_pTuning(nullptr),
      m_uShownCar(0),
      m_bRefreshPending(1),
      m_bLocked(0)
{
}

unsigned int FrontEndStateGarage::GetTitleIconHash() const
{
    return k_TITLE_ICON;
}

unsigned int FrontEndStateGarage::GetTitleHash() const
{
    return k_TITLE;
}

unsigned int FrontEndStateGarage::GetCanSelectVehicle() const
{
    // Without a machine there is no stack to search, and choosing is allowed.
    return m_pMachine && m_pMachine->FindState(FrontEnd::STATE_CHAMP_CURRENT_STANDINGS) ? 0u : 1u;
}

void FrontEndStateGarage::OnEnter()
{
    CreateUI((std::string(k_LAYOUT_PREFIX) + "garage").c_str());
    m_pTuning = nullptr;
    if (m_pRoot)
    {
        m_leftSlide.SetControl(Find("left"), k_LEFT_OFF, ANIM_X);
        m_rightSlide.SetControl(Find("right"), k_RIGHT_OFF, ANIM_X);
        m_pCarImage = Find("carrender");
        m_pPrevCar = Find("prevcar");
        m_pNextCar = Find("nextcar");
        m_pTuning = dynamic_cast<FrontEndUITuning*>(Find("tuning"));
        // The panel reports changes to this object from here on; OnExit takes the pointer back.
        if (m_pTuning)
            m_pTuning->m_pListener = this;
        m_pLocked = Find("locked");
        // Hidden until InitFromSetup has worked out whether the shown car is locked.
        SetVisible(m_pLocked, 0);
        m_pDefaults = dynamic_cast<KeUIControlButton*>(Find("defaults"));
    }
    // Both panels start off screen and slide in.
    m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_leftSlide.Update(0.0f);
    m_rightSlide.Update(0.0f);
    GameSaveDataProgress* progress = CurrentProgress();
    if (progress && !(progress->m_uFlags & k_TIP_SHOWN_FLAG))
    {
        // Set whether or not a modal screen exists to show the tip, so neither the tip nor its
        // message is added a second time for this progress.
        progress->m_uFlags |= k_TIP_SHOWN_FLAG;
        if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
            modal->Show(k_TIP_TITLE, k_TIP_TEXT, GlobalUIModalScreen::TYPE_TIP, 0.0f, nullptr, nullptr, k_TITLE_ICON);
        progress->GetMessages().AddInfoMessage(k_TITLE_ICON, k_TIP_MESSAGE);
    }
    // A virtual call, so a derived screen's own set-up runs at this point, after the controls are
    // bound.
    CommonInit();
    FrontEndStateBase::OnEnter();
}

void FrontEndStateGarage::CommonInit()
{
    // Makes OnUpdate run InitFromSetup once more when the preview has loaded, even though the
    // car's id will usually match m_uShownCar already.
    m_bRefreshPending = 1;
    GameSaveDataGarage* garage = CurrentGarage();
    // Browsing starts from the stored car, so a car looked at earlier but not taken is forgotten
    // here.
    m_uShownCar = garage ? garage->m_uCurrentCar : 0u;
    GameSaveDataProgress* progress = CurrentProgress();
    // The new-car mark stays set while the car cannot be chosen on this screen.
    if (GetCanSelectVehicle() && progress)
        progress->m_uFlags &= ~FrontEndBGHeader::k_NEW_CAR_FLAG;
    // For an unknown id this is the first car, while m_uShownCar keeps the unknown id. OnUpdate
    // puts that right when it reads the id of the loaded car.
    const VehicleDatabase::Car* car = CarOf(m_uShownCar);
    if (FrontEndCarRender* preview = Preview())
    {
        preview->SetEnabled(1);
        preview->Reset();
        if (car)
            preview->LoadCar(*car);
    }
    if (car && garage)
    {
        if (const VehicleSetup* setup = garage->GetSetup(car->m_uId))
            InitFromSetup(*setup);
    }
    m_uTitle = GetTitleHash();
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().UpdateHeaderText();
    EnableSelectCarButtons(GetCanSelectVehicle());
}

void FrontEndStateGarage::InitFromSetup(const VehicleSetup& setup)
{
    if (FrontEndCarRender* preview = Preview())
        preview->SetSetup(setup);
    // Name, defaults and lock follow m_uShownCar, not the setup, so callers must set m_uShownCar
    // to the setup's own car first.
    const VehicleDatabase::Car* car = CarOf(m_uShownCar);
    if (m_pTuning)
    {
        m_pTuning->SetSetup(setup, 0);
        if (car)
            m_pTuning->SetDefaultSetup(car->m_defaultSetup);
    }
    if (g_pKeUIManager && car)
        g_pKeUIManager->SetDynamicString(k_GARAGE_CAR_NAME, Widen(car->m_displayName.GetText()).GetText());
    // A missing car record counts as not locked. OnUpdate also reads m_bLocked to pick the
    // header's button mask.
    m_bLocked = car && !car->GetIsUnlocked() ? 1u : 0u;
    SetVisible(m_pLocked, m_bLocked);
    if (m_pDefaults)
        m_pDefaults->SetDisabled(m_bLocked);
    UpdateCarInfo();
}

void FrontEndStateGarage::OnUpdate()
{
    FrontEndStateBase::OnUpdate();
    FrontEndCarRender* preview = Preview();
    // While a car is loading, the shown car, the panel and the lock stay with the previous one.
    if (preview && preview->GetVehicle() && !preview->GetIsLoadingCar())
    {
        const VehicleDatabase::Car* record = preview->GetVehicle()->GetCarRecord();
        const unsigned int id = record ? record->m_uId : 0u;
        if (record && (id != m_uShownCar || m_bRefreshPending))
        {
            // Must come before InitFromSetup, which looks the car up by this id.
            m_uShownCar = id;
            if (GameSaveDataGarage* garage = CurrentGarage())
            {
                if (const VehicleSetup* setup = garage->GetSetup(id))
                    InitFromSetup(*setup);
            }
            // Cleared even when there was no setup to show, so the refresh is not tried again
            // every frame.
            m_bRefreshPending = 0;
        }
    }
    UpdateCarInfo();
    m_leftSlide.Update(m_fFrameTime);
    m_rightSlide.Update(m_fFrameTime);
    if (m_pCarImage && preview)
    {
        // White leaves the picture's own colours unchanged, and the alpha fades it with what the
        // preview has ready.
        m_pCarImage->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, preview->GetDisplayAlpha());
        m_pCarImage->m_uColourAnimating = 0;
    }
    if (m_bAnimatingOut && m_leftSlide.m_fT == 0.0f && m_rightSlide.m_fT == 0.0f)
    {
        // This depends on the order of the event enum: EVENT_OPTIONS and all values after it take
        // the default screen change, and next and the remaining ones are handled below.
        if (m_eExitEvent >= EVENT_OPTIONS)
        {
            StartDefaultAnimatedOutState(GetIsFlowState());
        }
        else if (m_eExitEvent == EVENT_NEXT)
        {
            const StateID next = GetNextState();
            if (!next)
            {
                ReturnState();
            }
            else if (!GosubState(next))
            {
                // A screen this build cannot make: the panels come back
                // rather than leave the player before an empty screen.
                m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
                m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
            }
        }
        else
        {
            ReturnState();
        }
        // Comes last because the branches above read m_eExitEvent; it also keeps the screen change
        // from running again next frame.
        ClearAnimateOut();
    }
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        // Worked out each frame, since the lock changes with the shown car and the game type is
        // read from the progress data.
        unsigned int mask = m_bLocked ? FrontEndBGHeader::k_MASK_SELECTION_LOCKED : FrontEndBGHeader::k_MASK_SELECTION;
        const GameSaveDataProgress* progress = CurrentProgress();
        if (progress && progress->m_uLastGameType == k_CHAMPIONSHIP_GAME_TYPE)
            mask &= ~k_HEADER_GARAGE_BIT;
        header.m_uEnableMask = mask;
        header.UpdateEnabled();
    }
}

void FrontEndStateGarage::ChangeCar(int direction)
{
    if (direction == 0 || !g_pVehicleDatabase)
        return;
    const unsigned int count = g_pVehicleDatabase->m_cars.GetCount();
    if (count == 0)
        return;
    // Steps count from the shown car, not from one still loading, so a second tap in the same
    // direction before loading ends asks for the same car again.
    const unsigned int i = g_pVehicleDatabase->GetCarIndexFromHash(m_uShownCar);
    unsigned int target = 0;
    // With 5 cars, next from index 4 gives 0, and previous from index 0 gives 4. The end tests
    // come before the arithmetic, so the unsigned index cannot drop below 0.
    if (direction > 0)
        target = i + 1 >= count ? 0u : i + 1;
    else
        target = i == 0 ? count - 1 : i - 1;
    // Reached with a single car, where wrapping round leads back to the same index.
    if (target == i)
        return;
    const VehicleDatabase::Car& car = g_pVehicleDatabase->m_cars[target];
    FrontEndCarRender* preview = Preview();
    if (!preview)
        return;
    // m_uShownCar is left alone here; OnUpdate changes it when the load is done.
    preview->LoadCar(car);
    if (GameSaveDataGarage* garage = CurrentGarage())
    {
        // The preview gets the new car's saved setup at once, while the tuning panel keeps the old
        // car's until OnUpdate adopts the new one.
        if (const VehicleSetup* setup = garage->GetSetup(car.m_uId))
            preview->SetSetup(*setup);
    }
}

void FrontEndStateGarage::EnableSelectCarButtons(unsigned int enable)
{
    SetVisible(m_pPrevCar, enable);
    SetVisible(m_pNextCar, enable);
}

void FrontEndStateGarage::OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash)
{
    FrontEndStateBase::OnTouch(touch, control, eventHash);
    if (eventHash == k_EVENT_PREV_CAR)
        ChangeCar(-1);
    else if (eventHash == k_EVENT_NEXT_CAR)
        ChangeCar(1);
    else if (eventHash == k_EVENT_DEFAULTS && m_pTuning)
        m_pTuning->SetToDefault();
}

void FrontEndStateGarage::AnimateOut(eStateEvent event)
{
    // The garage is already showing, so a request for it starts no exit.
    if (event == EVENT_GARAGE)
        return;
    FrontEndStateBase::AnimateOut(event);
    // Both slides run back from their present position, and OnUpdate waits for them before it
    // changes screen.
    m_leftSlide.m_uPhase = AnimState::PHASE_OUT;
    m_rightSlide.m_uPhase = AnimState::PHASE_OUT;
    if (event != EVENT_NEXT)
        return;
    // Next takes the shown car, so a car still loading is not the one stored. With a locked car
    // the exit goes on and the stored car stays as it was.
    const VehicleDatabase::Car* car = CarOf(m_uShownCar);
    GameSaveDataGarage* garage = CurrentGarage();
    // A car the player may not choose yet is never stored.
    if (!car || !garage || !car->GetIsUnlocked())
        return;
    // Stored as the slide-out begins, so the new choice is in place before OnUpdate opens the next
    // screen.
    garage->m_uCurrentCar = car->m_uId;
    if (g_pFrontEnd)
        g_pFrontEnd->SnapshotToCurrentCar();
}

void FrontEndStateGarage::OnReturn()
{
    FrontEndStateBase::OnReturn();
    // The controls are still bound after being covered, so restarting their slides is enough and
    // the layout is not built again.
    m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
    CommonInit();
}

void FrontEndStateGarage::OnGosub()
{
    CommonExit();
    FrontEndStateBase::OnGosub();
}

void FrontEndStateGarage::OnExit()
{
    // Runs while the control pointers are still set, so an override can use them.
    CommonExit();
    // Detached while the panel pointer is still held, so the panel keeps no pointer to this screen
    // after the exit.
    if (m_pTuning)
        m_pTuning->m_pListener = nullptr;
    m_pTuning = nullptr;
    m_pPrevCar = m_pNextCar = m_pCarImage = m_pLocked = nullptr;
    m_pDefaults = nullptr;
    m_leftSlide.m_pControl = m_rightSlide.m_pControl = nullptr;
    FrontEndStateBase::OnExit();
}

void FrontEndStateGarage::CommonExit()
{
    if (FrontEndCarRender* preview = Preview())
        preview->SetEnabled(0);
    // Tuning changes and the chosen car are written to the garage data as they happen; this one
    // request covers them all.
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
}

void FrontEndStateGarage::OnUpdateCoins()
{
    GameSaveDataGarage* garage = CurrentGarage();
    const VehicleDatabase::Car* car = CarOf(m_uShownCar);
    if (!garage || !car)
        return;
    // Reads the lock state again after the coins change. Reloading the panel loses no tuning,
    // because OnTuningValueChanged has already stored each reported change.
    if (const VehicleSetup* setup = garage->GetSetup(car->m_uId))
        InitFromSetup(*setup);
}

void FrontEndStateGarage::OnTuningValueChanged(FrontEndUITuning*, const VehicleSetup& setup)
{
    // Filed under the shown car, whose setup the panel holds, even if the preview is already
    // loading another.
    if (GameSaveDataGarage* garage = CurrentGarage())
        garage->SetSetup(setup, m_uShownCar);
    if (FrontEndCarRender* preview = Preview())
        preview->SetSetup(setup);
}

void FrontEndStateGarage::GetVehicleInfo(float& ioTopSpeedMph, float& ioFrontRestHeight, float& ioRearRestHeight) const
{
    const FrontEndCarRender* preview = g_pFrontEnd ? &g_pFrontEnd->GetCarRender() : nullptr;
    const Vehicle* vehicle = preview ? preview->GetVehicle() : nullptr;
    // With no vehicle the three values are left untouched, so the caller must fill them in
    // beforehand.
    if (!vehicle)
        return;
    ioTopSpeedMph = vehicle->GetTopSpeedMPH();
    ioFrontRestHeight = vehicle->GetFrontSuspRestHeight();
    ioRearRestHeight = vehicle->GetRearSuspRestHeight();
}
