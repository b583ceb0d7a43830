/*
 * Presents the cars whose stored distance is negative, the mark of a new car. OnEnter opens the
 * layout only if such a car exists, and CommonInit loads the first. Each exit request then goes
 * through AnimateOut, which loads the next marked car and starts the fade-out only when
 * GetUnlockedCarHash finds none. OnUpdate refreshes the figures and finishes the exit, or, while
 * m_bActive is 0, turns the marks into toasts and returns. The preview belongs to the shared front
 * end, so CommonInit enables it and CommonExit disables it around each stay.
 */
#include "game/frontend/FrontEndStateNewCar.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndStateGarage.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIToastScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"

#include <string>

namespace
{
const unsigned int k_NEW_CAR_NAME = KeNameHashConst("NEW_CAR_NAME");
const unsigned int k_NEW_CAR_STATS = KeNameHashConst("NEW_CAR_STATS");
const unsigned int k_NEW_CAR_CLASS = KeNameHashConst("NEW_CAR_CLASS");
const unsigned int k_NEW_CAR_POWER = KeNameHashConst("NEW_CAR_POWER");
const unsigned int k_NEW_CAR_WEIGHT = KeNameHashConst("NEW_CAR_WEIGHT");
const unsigned int k_TITLE = KeNameHashConst("0");
const unsigned int k_TOAST_ICON = KeNameHashConst("ICON_NEW_CAR");
const unsigned int k_TOAST_TITLE = KeNameHashConst("NEW_CAR_TOAST_TITLE");
const unsigned int k_TOAST_TEXT = KeNameHashConst("NEW_CAR_TOAST_TEXT");
const unsigned int k_TOAST_SECOND_ICON = KeNameHashConst("NEW");
const unsigned int k_ARRIVAL_SOUND = KeNameHashConst("CAR_ARRIVAL");
constexpr float k_TOAST_SECONDS = 3.0f;

FrontEndCarRender* Preview()
{
    // Null without a front end, so callers test the result before using the preview.
    return g_pFrontEnd ? &g_pFrontEnd->GetCarRender() : nullptr;
}

// The stored distance of a car without making a setup for it.
float StoredDistance(const GameSaveDataGarage& garage, unsigned int car)
{
    const auto it = garage.GetSetups().find(car);
    // A car with no stored setup counts as 0 and so is not taken for a new one; only a value below
    // 0 is a mark.
    return it == garage.GetSetups().end() ? 0.0f : it->second.m_fDistance;
}

KeStringT<unsigned short> Widen(const char* text)
{
    KeStringT<unsigned short> out;
    // The second element stays 0 and ends the one-character string that is appended on each pass.
    unsigned short c[2] = {0, 0};
    for (const char* p = text ? text : ""; *p; ++p)
    {
        // Going through unsigned char prevents sign extension where char is signed: byte 0xE9
        // becomes 0x00E9, not 0xFFE9. Each byte yields one 16-bit unit.
        c[0] = (unsigned short)(unsigned char)*p;
        out.IntConcat(c, 1);
    }
    return out;
}

const unsigned short k_EMPTY[1] = {0};
}  // namespace

FrontEndStateNewCar::FrontEndStateNewCar() : m_pCarImage(nullptr), m_bActive(0), m_bLoadingLatch(0)
{
    if (g_pKeUIManager)
    {
        // These three strings are registered with empty text for the life of the object, until
        // UpdateCarInfo has a vehicle to take figures from. The destructor removes the same three.
        g_pKeUIManager->AddDynamicString(k_NEW_CAR_CLASS, k_EMPTY);
        g_pKeUIManager->AddDynamicString(k_NEW_CAR_POWER, k_EMPTY);
        g_pKeUIManager->AddDynamicString(k_NEW_CAR_WEIGHT, k_EMPTY);
    }
}

FrontEndStateNewCar::~FrontEndStateNewCar()
{
    if (g_pKeUIManager)
    {
        g_pKeUIManager->RemoveDynamicString(k_NEW_CAR_CLASS);
        g_pKeUIManager->RemoveDynamicString(k_NEW_CAR_POWER);
        g_pKeUIManager->RemoveDynamicString(k_NEW_CAR_WEIGHT);
    }
}

unsigned int FrontEndStateNewCar::GetTitleIconHash() const
{
    return k_TITLE;
}

unsigned int FrontEndStateNewCar::GetTitleHash() const
{
    return k_TITLE;
}

unsigned int FrontEndStateNewCar::GetUnlockedCarHash()
{
    const GameSaveDataGarage* garage = CurrentGarage();
    if (!garage || !g_pVehicleDatabase)
        return 0;
    // The scan follows table order, which is therefore the order in which the cars are presented.
    // An id of 0 would read as "none" to the callers.
    for (unsigned int i = 0; i < g_pVehicleDatabase->m_cars.GetCount(); ++i)
    {
        const unsigned int id = g_pVehicleDatabase->m_cars[i].m_uId;
        if (StoredDistance(*garage, id) < 0.0f)
            return id;
    }
    return 0;
}

void FrontEndStateNewCar::LoadNewCar(unsigned int carHash)
{
    // An empty table has no record to index, so nothing is loaded and no mark is changed.
    if (!g_pVehicleDatabase || g_pVehicleDatabase->m_cars.GetCount() == 0)
        return;
    const VehicleDatabase::Car& car = g_pVehicleDatabase->m_cars[g_pVehicleDatabase->GetCarIndexFromHash(carHash)];
    FrontEndCarRender* preview = Preview();
    if (preview)
        preview->LoadCar(car);
    GameSaveDataGarage* garage = CurrentGarage();
    // The mark goes as soon as the car is loaded, not when the player moves on. This is what lets
    // the next search in AnimateOut find a different car.
    if (garage)
        garage->UpdateCarDistance(carHash, 0.0f);
    // Raised by hand so that UpdateCarInfo notices the arrival even if loading has already
    // finished by its next call.
    m_bLoadingLatch = 1;
    const VehicleSetup* setup = garage ? garage->GetSetup(carHash) : nullptr;
    if (preview && setup)
        preview->SetSetup(*setup);
}

void FrontEndStateNewCar::OnEnter()
{
    // Stays 0 if no car is marked or the layout fails to open, which sends OnUpdate down its toast
    // path.
    m_bActive = 0;
    if (GetUnlockedCarHash() != 0)
    {
        CreateUI((std::string(k_LAYOUT_PREFIX) + "new_car").c_str());
        if (m_pRoot)
        {
            m_bActive = 1;
            m_pCarImage = Find("carrender");
            m_centreFade.SetControl(Find("center"), 0.0f, ANIM_ALPHA);
            m_centreFade.m_fOn = 1.0f;
            CommonInit();
            GameSaveData* save = CurrentSaveData();
            // The header's new-car flag is cleared only here, once the screen has really opened.
            if (GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr)
                progress->m_uFlags &= ~FrontEndBGHeader::k_NEW_CAR_FLAG;
        }
    }
    FrontEndStateBase::OnEnter();
}

void FrontEndStateNewCar::CommonInit()
{
    // Lowered before LoadNewCar, which raises it again. The preview is likewise reset first, so
    // that the reset cannot affect the car about to be loaded.
    m_bLoadingLatch = 0;
    if (FrontEndCarRender* preview = Preview())
    {
        preview->SetEnabled(1);
        preview->Reset();
    }
    LoadNewCar(GetUnlockedCarHash());
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_NEW_CAR;
        header.UpdateEnabled();
        header.m_controlsFade.m_fTarget = 1.0f;
        header.m_controlsFade.m_fSpeed = 6000.0f;
    }
    m_uTitle = GetTitleHash();
    m_centreFade.Start(AnimState::PHASE_IN, 0.0f);
    m_centreFade.Update(0.0f);
}

void FrontEndStateNewCar::OnUpdate()
{
    FrontEndStateBase::OnUpdate();
    UpdateCarInfo();
    if (m_bActive)
    {
        m_centreFade.Update(m_fFrameTime);
        if (m_pCarImage && g_pFrontEnd)
        {
            // The picture takes its alpha from the preview on every update, and its own colour
            // animation is switched off so that the two do not compete.
            m_pCarImage->m_colour =
                KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, g_pFrontEnd->GetCarRender().GetDisplayAlpha());
            m_pCarImage->m_uColourAnimating = 0;
        }
        if (m_bAnimatingOut && m_centreFade.m_fT == 0.0f)
        {
            // This test relies on the order of the event values: those below EVENT_OPTIONS return
            // to the state beneath, the rest take the default route. A new event must be placed
            // with that in mind.
            if (m_eExitEvent < EVENT_OPTIONS)
                ReturnState();
            else
                StartDefaultAnimatedOutState(0);
            ClearAnimateOut();
        }
        return;
    }
    // No screen to present them on: each marked car gets a toast instead.
    GameSaveDataGarage* garage = CurrentGarage();
    KeStringT<unsigned short> titleFormat;
    if (g_pKeUIManager)
        titleFormat = g_pKeUIManager->GetTableString(k_TOAST_TITLE);
    // The format comes from the text table, so it is checked against the one string argument that
    // Sprintf gets below. A format that does not fit is emptied, which skips the loop and leaves
    // the cars marked.
    if (!GameSaveDataServices::FormatTakes(titleFormat, "s"))
        titleFormat.IntDeleteAll();
    // A format that is not empty also proves that the UI manager exists, since the string is
    // filled only through it; the table lookup below depends on that.
    if (garage && !titleFormat.IsEmpty() && g_pVehicleDatabase && g_pVehicleDatabase->m_cars.GetCount() > 0)
    {
        GlobalUIToastScreen* toasts = g_pGlobalUI ? g_pGlobalUI->GetToasts() : nullptr;
        const KeStringT<unsigned short> text = g_pKeUIManager->GetTableString(k_TOAST_TEXT);
        for (unsigned int i = 0; i < g_pVehicleDatabase->m_cars.GetCount(); ++i)
        {
            const VehicleDatabase::Car& car = g_pVehicleDatabase->m_cars[i];
            if (StoredDistance(*garage, car.m_uId) >= 0.0f)
                continue;
            KeStringT<unsigned short> title;
            title.Sprintf(titleFormat.GetText(), Widen(car.m_displayName.GetText()).GetText());
            if (toasts)
                toasts->ToastMessage(k_TOAST_ICON, title, text, k_TOAST_SECONDS, k_TOAST_SECOND_ICON, 0);
            // Clearing the mark keeps the same car from being toasted again on a later visit.
            garage->UpdateCarDistance(car.m_uId, 0.0f);
        }
    }
    ReturnState();
}

void FrontEndStateNewCar::UpdateCarInfo()
{
    FrontEndCarRender* preview = Preview();
    const Vehicle* vehicle = preview ? preview->GetVehicle() : nullptr;
    // Until the preview has a vehicle, the strings keep their last text and the latch stays as it
    // is, so the arrival sound is still to come.
    if (!vehicle || !g_pKeUIManager)
        return;
    const VehicleDatabase::Car* car = vehicle->GetCarRecord();
    if (car)
        g_pKeUIManager->SetDynamicString(k_NEW_CAR_NAME, Widen(car->m_displayName.GetText()).GetText());
    KeStringT<unsigned short> stats;
    KeStringT<unsigned short> power;
    KeStringT<unsigned short> weight;
    FrontEndStateGarage::GetStatsString(vehicle, stats, &power, nullptr, &weight);
    // GetText may give null for a string without text, so the empty string stands in for it.
    g_pKeUIManager->SetDynamicString(k_NEW_CAR_STATS, stats.GetText() ? stats.GetText() : k_EMPTY);
    g_pKeUIManager->SetDynamicString(k_NEW_CAR_POWER, power.GetText() ? power.GetText() : k_EMPTY);
    g_pKeUIManager->SetDynamicString(k_NEW_CAR_WEIGHT, weight.GetText() ? weight.GetText() : k_EMPTY);
    const unsigned int loading = preview->GetIsLoadingCar();
    // Plays once, when loading ends. With the latch at 1 and the car still loading nothing sounds;
    // on the first update with loading at 0 it plays and the latch drops to 0, so later updates
    // are silent.
    if (!loading && m_bLoadingLatch)
        g_pKeUIManager->TriggerAudio(k_ARRIVAL_SOUND, 1.0f);
    m_bLoadingLatch = loading;
    // The class is worked out from the vehicle's current setup as well as its car record, so it is
    // refreshed with the other figures.
    if (car)
        g_pKeUIManager->AddDynamicString(k_NEW_CAR_CLASS, Widen(car->GetClass(vehicle->GetSetup())).GetText());
}

void FrontEndStateNewCar::AnimateOut(eStateEvent event)
{
    // Every event first presents the next car still marked new.
    const unsigned int next = GetUnlockedCarHash();
    // Returning before the base call means that no exit begins. With cars 2 and 5 of the table
    // marked, entry loads 2, the first event loads 5, and the second finds none and leaves,
    // whatever the events were.
    if (next != 0)
    {
        LoadNewCar(next);
        return;
    }
    FrontEndStateBase::AnimateOut(event);
    m_centreFade.m_uPhase = AnimState::PHASE_OUT;
}

void FrontEndStateNewCar::OnReturn()
{
    CommonInit();
    FrontEndStateBase::OnReturn();
}

void FrontEndStateNewCar::OnGosub()
{
    // Disables the preview while another screen is on top; CommonInit enables it again in
    // OnReturn.
    CommonExit();
    FrontEndStateBase::OnGosub();
}

void FrontEndStateNewCar::OnExit()
{
    CommonExit();
    // These pointers lead into the layout, so they are dropped when the screen ends.
    m_pCarImage = nullptr;
    m_centreFade.m_pControl = nullptr;
    FrontEndStateBase::OnExit();
}

void FrontEndStateNewCar::CommonExit()
{
    if (FrontEndCarRender* preview = Preview())
        preview->SetEnabled(0);
}
