// The garage, the new car, the new championship and the standings over fuzzed
// layouts: each screen is pushed over the main menu as the front end pushes it,
// built from whatever layout chunk the pack holds under its name (or none),
// run for a few frames of the overlay, the front end and the scene (whose walk
// updates and draws the screen's tree), every control of its tree pressed,
// held and released so that its events reach the screen, then left by Back or
// Next. Nothing may crash, hang or trip a sanitizer.
//
// Input: the first byte chooses the save the screens meet (bits 0-1: no
// championship, one under way, one won, one finished out of the trophies;
// bit 2: a car waiting to be presented; bit 3: the tips already seen; bit 4:
// leave by Next rather than Back; bit 5: boxes answered by their second
// button rather than OK); the rest is a raw ".cpu" stream. The seeds
// are the built frontend pack's four layout chunks, each alone and all four
// together.
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "engine/ui/KeUITouch.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"
#include "fuzz/game/frontend/FrontEndFuzzWorld.h"
#include "game/flow/StateBase.h"
#include "game/flow/StateMachine.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndBGHeader.h"
#include "game/frontend/FrontEndStateBase.h"
#include "game/frontend/FrontEndStateChampCurrentStandings.h"
#include "game/frontend/FrontEndStateChampNew.h"
#include "game/frontend/FrontEndStateGarage.h"
#include "game/frontend/StateModeFrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUILink.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr unsigned int k_DRIVERS = 4;
const FrontEnd::eMenuState k_SCREENS[] = {FrontEnd::STATE_GARAGE, FrontEnd::STATE_NEW_CAR, FrontEnd::STATE_CHAMP_NEW,
                                          FrontEnd::STATE_CHAMP_CURRENT_STANDINGS};

// Back is pressed on the frames the walk asks for.
class Link : public GlobalUILink
{
public:
    unsigned int GetHasJustPressedBack() override { return m_uBack; }
    unsigned int GetHasJustPressedBackUnguarded() override { return m_uBack; }
    unsigned int m_uBack = 0;
};
Link s_link;

ProfileId Driver(unsigned int d)
{
    return ProfileId(&ProfileIdType::AI_DRIVER, KeStringT<char>(("driver " + std::to_string(d)).c_str()));
}

// The texts the screens fill, in the shape the string table ships them.
void AddStrings()
{
    const char* const texts[][2] = {
        {"GARAGE_TOP_SPEED", "Top speed: %i %s"}, {"GARAGE_COM_HEIGHT", "%.1f cm"}, {"UNIT_KMH", "km/h"},
        {"GARAGE_UNLOCK_TEXT", "Finish %s"}, {"RALLY_NAME_SEPARATOR", ", "}, {"CAR_STATS", "%u bhp %u kg"},
        {"CAR_POWER_FORMAT", "%u bhp"}, {"CAR_WEIGHT_FORMAT", "%u kg"}, {"NEW_CAR_TOAST_TITLE", "New car: %s"},
        {"NEW_CAR_TOAST_TEXT", "In the garage"}, {"CHAMP_PROGRESS_TEXT", "Stage %u, position %u, total %s"},
        {"CHAMP_FIRST_STAGE_TEXT", "First"}, {"CHAMP_STAGE_PROGRESS_TEXT", "%u of %u"},
        {"CHAMP_WINNER_TEXT", "Won %s"}, {"CHAMP_TROPHY_TEXT", "%s in %s"}, {"CHAMP_NEXT_RALLY_TEXT", "%s in %s"},
        {"CHAMP_LAST_RALLY_TEXT", "%s in %s"}, {"REPAIR_TIME_TEXT", "Repair time: %s"},
        {"GARAGE_TIP_TITLE", "Tip"}, {"CHAMP_TIP_TITLE", "Tip"}, {"SERVICE_TIP_TITLE", "Tip"}};
    std::vector<KeUIResourceStringTable::SourceEntry> entries;
    for (const auto& text : texts)
    {
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = text[0];
        entry.m_texts.push_back(
            {KeUIManager::LanguageHashFromCode("en"), std::vector<unsigned short>(text[1], text[1] + std::strlen(text[1]))});
        entries.push_back(entry);
    }
    KeResourceChunkWriter writer;
    std::string error;
    KeUIResourceStringTable::WriteChunk(writer, "fuzz.stringtable.screens", entries, error);
    static TrackFuzz::Pack* s_strings = new TrackFuzz::Pack(writer.GetCpu().data(), writer.GetCpu().size());
    (void)s_strings;
}

// Three cars without packs (the preview stays loading), the second locked
// behind rally a.
void AddCars()
{
    VehicleDatabase::Open();
    for (const char* name : {"Hatch", "Coupe", "Buggy"})
    {
        VehicleDatabase::Car car;
        car.m_displayName = name;
        car.m_uId = KeNameHash(name);
        if (car.m_uId == KeNameHash("Coupe"))
            car.m_rallyUnlocks.Add(KeNameHash("a"));
        g_pVehicleDatabase->m_cars.Add(car);
    }
}

bool OpenOnce()
{
    static bool s_open = false;
    static bool s_ok = false;
    if (s_open)
        return s_ok;
    s_open = true;
    if (!FrontEndFuzz::OpenWorld("fuzz_frontend_screens"))
        return false;
    AddStrings();
    AddCars();
    GlobalUI::ms_pLink = &s_link;
    GlobalUI::Open();
    g_pGlobalUI->Init();
    RegisterFrontEndStates();
    for (unsigned int d = 0; d < k_DRIVERS; ++d)
    {
        GameSaveDataServices::Get().m_tables.m_aiDrivers.push_back({"driver " + std::to_string(d), 0u});
        g_pGameSaveDataManager->GetSaveData()->GetProfiles()->CreateOrUpdateProfile(
            GameSaveDataProfiles::PROFILE_AI_DRIVER, Driver(d), KeStringT<char>("driver"), KeStringT<char>(""), 0);
    }
    s_ok = true;
    return s_ok;
}

// The save as the choice byte asks: the championship on rally a, the new car,
// the tips.
void PrepareSave(uint8_t choice)
{
    GameSaveData& save = *g_pGameSaveDataManager->GetSaveData();
    GameSaveDataProgress& progress = *save.GetProgress();
    progress.m_uLastRally = 0;
    progress.m_uLastStage = 0;
    progress.m_uLastGameType = 3;
    const unsigned int tips =
        FrontEndStateGarage::k_TIP_SHOWN_FLAG | FrontEndStateChampNew::k_TIP_SHOWN_FLAG |
        FrontEndStateChampCurrentStandings::k_SERVICE_TIP_FLAG;
    progress.m_uFlags = choice & 8 ? progress.m_uFlags | tips : progress.m_uFlags & ~tips;
    GameSaveDataGarage& garage = *save.GetGarage();
    garage.m_uCurrentCar = g_pVehicleDatabase->m_cars[0].m_uId;
    if (choice & 4)
    {
        garage.ResetNewCarDistance(g_pVehicleDatabase->m_cars[2].m_uId);
        progress.m_uFlags |= FrontEndBGHeader::k_NEW_CAR_FLAG;
    }
    GameSaveDataChampionship& championship = *save.GetChampionship();
    championship.Reset();
    const unsigned int state = choice & 3;
    if (state == 0)
        return;
    KeCoreRandom random;
    random.init_genrand(7);
    championship.StartNew(0, &random);
    championship.m_uStarted = 1;
    for (unsigned int s = 0; s < championship.GetStageCount(); ++s)
    {
        for (unsigned int d = 0; d < k_DRIVERS; ++d)
            championship.GetStage(s).m_leaderboard.UpdateEntry(Driver(d), 100.0f + 10.0f * float(d), 0, 0, 0);
    }
    if (state == 1)
    {
        championship.m_uCurrentStage = 1;
        return;
    }
    // Won: every stage under the best opponent's time; out of the trophies:
    // over the slowest's.
    const float time = state == 2 ? 90.0f : 200.0f;
    for (unsigned int s = 0; s < championship.GetStageCount(); ++s)
    {
        championship.m_uCurrentStage = s;
        championship.PostTime(time, 0, 0);
    }
    championship.m_uCurrentStage = GameSaveDataChampionship::k_FINISHED;
    championship.UpdateTotalLeaderboard();
}

// One game frame of dt seconds: the overlay, the menus, then the scene's walk.
void Frame(float dt = 1.0f / 60.0f, unsigned int back = 0)
{
    s_link.m_uBack = back;
    g_pGlobalUI->Update(dt);
    if (g_pFrontEnd)
        g_pFrontEnd->Update(dt);
    FrontEndFuzz::Frame(dt);
    s_link.m_uBack = 0;
}

// Every control of the screen's tree pressed, held and released at its
// middle, a frame after every few; the controls are held so that a screen
// that drops its tree mid-walk shows as the screen's fault, not the walk's.
void Walk(FrontEndStateBase& screen)
{
    std::vector<KeCoreRefPtr<KeUIControlBase>> controls;
    if (KeUIControlBase* root = screen.GetRoot())
    {
        for (KeUIControlBase* control : KeUIFuzz::Controls(*root, 512))
            controls.emplace_back(control);
    }
    for (size_t i = 0; i < controls.size(); ++i)
    {
        KeUITouch touch;
        touch.m_fX = 0.5f;
        touch.m_fY = 0.5f;
        for (unsigned int type : {KeUITouch::eType_Press, KeUITouch::eType_Held, KeUITouch::eType_Release})
        {
            touch.m_uType = type;
            controls[i]->OnTouch(touch);
        }
        if (i % 8 == 7)
            Frame();
    }
}

void RunScreen(StateID id, uint8_t choice)
{
    StateMachine& machine = g_pFrontEnd->GetMenuMachine();
    machine.ReqGosub(FrontEnd::STATE_MAIN_MENU);
    machine.ProcessStateChanges();
    machine.ReqGosub(id);
    machine.ProcessStateChanges();
    for (unsigned int i = 0; i < 4; ++i)
        Frame();
    if (FrontEndStateBase* screen = dynamic_cast<FrontEndStateBase*>(machine.FindState(id)))
    {
        Walk(*screen);
        // The walk may have left the screen already.
        if (machine.GetTop() == screen)
        {
            if (choice & 16)
                screen->AnimateOut(FrontEndStateBase::EVENT_NEXT);
            else
                Frame(1.0f / 60.0f, 1);
        }
    }
    // Slow frames that outlast the slides; boxes the screens raised are
    // answered as their buttons answer them.
    GlobalUIModalScreen* modal = g_pGlobalUI->GetModal();
    for (unsigned int i = 0; i < 16; ++i)
    {
        if (modal->GetCount() > 0 && i % 4 == 1)
        {
            GlobalUIModalScreen::Message& message = modal->GetMessage(0);
            if (message.m_pCallback)
                message.m_pCallback(message.m_pContext, int(choice >> 5) & 1);
            message.m_pCallback = nullptr;
            modal->m_messages.RemoveAtIndex(0);
        }
        Frame(0.1f);
    }
    modal->m_messages.RemoveAll();
    machine.Flush();
    Frame();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20) || !OpenOnce())
        return 0;
    const uint8_t choice = data[0];
    {
        TrackFuzz::Pack pack(data + 1, size - 1);
        FrontEnd::Open();
        for (StateID id : k_SCREENS)
        {
            PrepareSave(choice);
            RunScreen(id, choice);
        }
        FrontEnd::Close();
        // The screens let go of their trees at the scene's next update.
        Frame();
    }
    return 0;
}
