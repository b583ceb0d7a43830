// The garage, its car texts, the new-car screen and the championship's car
// choice round the front end's real car preview: three cars built from the
// car packs the build generates (the coupe locked behind the "pines" rally).
#include "game/frontend/FrontEndStateGarage.h"

#include "engine/ui/KeUIControlButton.h"
#include "game/frontend/FrontEndStateChampChooseCar.h"
#include "game/frontend/FrontEndStateNewCar.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/hud/GlobalUIToastScreen.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/vehicle/Vehicle.h"
#include "tests/game/frontend/FrontEndRenderTestSupport.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace
{
// Positions in the car table, which hold because SetUp empties the table and adds the cars in this
// order.
constexpr unsigned int k_HATCH = 0, k_COUPE = 1, k_BUGGY = 2;

// Reads what the UI manager holds for an id right now, whether the text was registered by
// AddContent or written by a screen, and narrows it for comparison with plain literals.
std::string Text(const char* id)
{
    return GlobalUITestContent::Narrow(g_pKeUIManager->GetString(KeNameHash(id)));
}
}  // namespace

// The fixture drives real screens over a real preview, and the preview takes several frames to
// build a car. A test therefore asks for a change, calls Settle, and then reads the state, the
// texts or the save. Push opens a state on the menu stack and Leave plays its exit. The screens,
// the preview and the tests all refer to records of the one car table, so the table is resized
// only while the front end is closed.
class FrontEndStateGarageTest : public FrontEndRenderTest
{
protected:
    void AddContent(Content& content) override
    {
        Content::Node garage = Content::Canvas("garage");
        Content::Node left = Content::MakeNode("left", "text", 0, 0, 500, 720);
        left.m_children.push_back(Content::MakeNode("tuning", "kestatuning", 10, 10, 440, 480));
        left.m_children.push_back(Content::Button("defaults", "defaults", 100, 500));
        garage.m_children.push_back(left);
        Content::Node right = Content::MakeNode("right", "text", 0, 0, 1280, 720);
        right.m_children.push_back(Content::MakeNode("carrender", "image", 560, 110, 640, 360));
        right.m_children.push_back(Content::Button("prevcar", "prevcar", 510, 260));
        right.m_children.push_back(Content::Button("nextcar", "nextcar", 1000, 260));
        right.m_children.push_back(Content::MakeNode("locked", "text", 700, 380, 360, 80));
        garage.m_children.push_back(right);
        content.AddLayout("garage", garage);
        // Left out when a derived fixture clears the flag, which sends the new-car screen down its
        // path without a layout.
        if (m_bNewCarLayout)
        {
            Content::Node newCar = Content::Canvas("new_car");
            Content::Node centre = Content::MakeNode("center", "text", 0, 0, 1280, 720);
            centre.m_children.push_back(Content::MakeNode("carrender", "image", 280, 150, 720, 400));
            newCar.m_children.push_back(centre);
            content.AddLayout("new_car", newCar);
        }
        // A row is an id, its text and, where given, the text in the second language. Rows without
        // a third entry pass null for it. UNIT_KMH is the row with both, so a change of language
        // can be seen in the top speed.
        const char* const k_STRINGS[][3] = {
            {"GARAGE_TIP_TITLE", "tip"},
            {"GARAGE_TIP_TEXT", "tip text"},
            {"GARAGE_TIP_MESSAGE", "tip message"},
            {"GARAGE_TOP_SPEED", "%i %s"},
            {"UNIT_KMH", "km/h", "km/ch"},
            {"UNIT_MPH", "mph"},
            {"GARAGE_COM_HEIGHT", "%.1f cm"},
            {"RALLY_NAME_SEPARATOR", ", "},
            {"GARAGE_UNLOCK_TEXT", "Finish %s"},
            {"UNLOCK_BY_CHAMPIONSHIP_FORMAT", "Win %s"},
            {"CAR_STATS", "%u bhp %u kg"},
            {"CAR_STATS_DISTANCE", "%u bhp %u kg %.1f %s"},
            {"CAR_POWER_FORMAT", "%u bhp"},
            // A damaged format: it would read a number as a text.
            {"CAR_WEIGHT_FORMAT", "%s kg"},
            {"CAR_DISTANCE_FORMAT", "%.3f %s"},
            {"LENGTH_UNIT_KM", "km"},
            {"LENGTH_UNIT_MILES", "mi"},
            {"NEW_CAR_TOAST_TITLE", "New: %s"},
            {"NEW_CAR_TOAST_TEXT", "in the garage"},
        };
        for (const auto& s : k_STRINGS)
            content.AddString(s[0], s[1], s[2]);
    }
    void SetUp() override
    {
        FrontEndRenderTest::SetUp();
        // Registered before the front end opens, so that the layout's "kestatuning" node can
        // become a tuning control.
        FrontEndUIControlTypes::Register();
        // Emptied first so that the three cars land on positions 0, 1 and 2.
        g_pVehicleDatabase->m_cars.RemoveAll();
        g_pVehicleDatabase->m_cars.Add(PackCar("kesta_hatch", "Hatch"));
        VehicleDatabase::Car coupe = PackCar("vuva_coupe", "Coupe");
        coupe.m_rallyUnlocks.Add(KeNameHash("pines"));
        g_pVehicleDatabase->m_cars.Add(coupe);
        g_pVehicleDatabase->m_cars.Add(PackCar("dune_buggy", "Buggy"));
        // The garage opens on the save's current car, so tests start from the hatch, which needs
        // no unlock.
        Save().GetGarage()->m_uCurrentCar = Car(k_HATCH).m_uId;
        RegisterRecording(FrontEnd::STATE_CHAMP_CURRENT_STANDINGS);
        RegisterRecording(FrontEnd::STATE_CHAMP_NEW);
        FrontEnd::Open();
    }

    // Returns the record in the table itself. Its address can be compared with the preview's
    // pointers, and edits to it are seen by the screens.
    static VehicleDatabase::Car& Car(unsigned int index) { return g_pVehicleDatabase->m_cars[index]; }
    FrontEndCarRender& Preview() { return g_pFrontEnd->GetCarRender(); }
    void Push(StateID id)
    {
        // The gosub is a request; ProcessStateChanges carries it out, so the new state is on top
        // when Push returns.
        g_pFrontEnd->GetMenuMachine().ReqGosub(id);
        g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
    }
    // Frames until the preview has built its car (and a few more).
    void Settle()
    {
        // At least 32 frames run even when no car is loading, since the test for the end starts at
        // i = 31. At most 120 run, so a car that never finishes makes the test's checks fail
        // instead of hanging it.
        for (unsigned int i = 0; i < 120; ++i)
        {
            FinishLoading();
            FrontEndFrame();
            if (i > 30 && !Preview().GetIsLoadingCar())
                break;
        }
        FrontEndFrame();
        g_pRenderManager->Flush();
    }
    // The returned garage already shows its car, because Settle has run. The reference is good
    // until the state leaves the stack or the front end closes.
    FrontEndStateGarage& EnterGarage()
    {
        Push(FrontEnd::STATE_GARAGE);
        Settle();
        return *dynamic_cast<FrontEndStateGarage*>(MenuTop());
    }
    // The garage's exit played to its end.
    void Leave(FrontEndStateBase& state, FrontEndStateBase::eStateEvent event)
    {
        state.AnimateOut(event);
        // Stops once the state is off the top, or after 120 frames if the exit was refused.
        for (unsigned int i = 0; i < 120 && MenuTop() == &state; ++i)
            FrontEndFrame();
    }

    unsigned int m_bNewCarLayout = 1;
};

TEST_F(FrontEndStateGarageTest, TheCarButtonsWrapRoundTheTableAndOneCarChangesNothing)
{
    FrontEndStateGarage& garage = EnterGarage();
    ASSERT_EQ(Car(k_HATCH).m_uId, garage.GetShownCar());
    // From position 0, one step back wraps to the buggy at position 2 and one step on gives the
    // coupe at 1. A direction of 0 asks for nothing, so no car is pending.
    const struct
    {
        int direction;
        const VehicleDatabase::Car* pending;
    } k_FROM_FIRST[] = {{-1, &Car(k_BUGGY)}, {1, &Car(k_COUPE)}, {0, nullptr}};
    for (const auto& c : k_FROM_FIRST)
    {
        SCOPED_TRACE(c.direction);
        garage.ChangeCar(c.direction);
        EXPECT_EQ(c.pending, Preview().GetPendingCar());
        // Asking for the shown car again cancels the request.
        Preview().LoadCar(Car(k_HATCH));
    }
    // This time the wrap to the last car is played to its end, so that the step forward can be
    // tried from there.
    garage.ChangeCar(-1);
    Settle();
    ASSERT_EQ(Car(k_BUGGY).m_uId, garage.GetShownCar());
    garage.ChangeCar(1);
    EXPECT_EQ(&Car(k_HATCH), Preview().GetPendingCar()) << "from the last car, next shows the first";
    Preview().LoadCar(Car(k_BUGGY));

    // Smaller tables, each entered afresh (the preview keeps pointing at
    // records of the table it was given).
    const unsigned int k_TABLE_SIZES[] = {1, 0};
    for (unsigned int size : k_TABLE_SIZES)
    {
        SCOPED_TRACE(size);
        FrontEnd::Close();
        // A count of 1 keeps the hatch alone, so a step either way lands on the car already shown.
        // A count of 0 leaves no car at all.
        g_pVehicleDatabase->m_cars.SetCount(size);
        FrontEnd::Open();
        FrontEndStateGarage& small = EnterGarage();
        small.ChangeCar(1);
        small.ChangeCar(-1);
        // Also called with the empty table, where there is no shown car to refresh.
        small.OnUpdateCoins();
        EXPECT_EQ(nullptr, Preview().GetPendingCar());
        // The hatch's address is taken only when the table has a car, so an empty table is never
        // indexed.
        EXPECT_EQ(size ? &Car(k_HATCH) : nullptr, Preview().GetCar());
    }
}

TEST_F(FrontEndStateGarageTest, AChosenCarIsShownOnceLoadedAndOnlyAnAvailableOneIsStored)
{
    FrontEndStateGarage& garage = EnterGarage();
    EXPECT_EQ("Hatch", Text("GARAGE_CAR_NAME"));
    garage.ChangeCar(1);
    // A single frame is too short for the coupe to load. The screen must go on naming the hatch
    // until the preview really has the new car.
    FrontEndFrame();
    EXPECT_EQ(Car(k_HATCH).m_uId, garage.GetShownCar()) << "not before the preview has the car";
    EXPECT_EQ("Hatch", Text("GARAGE_CAR_NAME"));
    Settle();
    EXPECT_EQ(Car(k_COUPE).m_uId, garage.GetShownCar());
    EXPECT_EQ("Coupe", Text("GARAGE_CAR_NAME"));

    // Each pass checks the car on screen and then moves one on, so the rows must follow table
    // order from the coupe. The two masks differ in the bit 0x200, which is set for the locked
    // car.
    const struct
    {
        const char* name;
        unsigned int locked;
        unsigned int mask;
    } k_SHOWN[] = {{"the coupe, locked", 1, 0x3F7}, {"the buggy, available", 0, 0x1F7}};
    for (const auto& c : k_SHOWN)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.locked, garage.GetLocked());
        ASSERT_NE(nullptr, garage.GetLockedMarker());
        EXPECT_EQ(c.locked, garage.GetLockedMarker()->m_uVisible);
        ASSERT_NE(nullptr, garage.GetDefaultsButton());
        EXPECT_EQ(c.locked, garage.GetDefaultsButton()->m_uDisabled);
        EXPECT_EQ(c.mask, g_pFrontEnd->GetHeader().m_uEnableMask);
        garage.ChangeCar(1);
        Settle();
    }
    // Back on the locked coupe: next leaves without storing it.
    garage.ChangeCar(-1);
    Settle();
    ASSERT_EQ(Car(k_BUGGY).m_uId, garage.GetShownCar());
    garage.ChangeCar(-1);
    Settle();
    ASSERT_EQ(1u, garage.GetLocked());
    Leave(garage, FrontEndStateBase::EVENT_NEXT);
    // The save still names the hatch: leaving on a locked car is allowed, but it does not change
    // the current car.
    EXPECT_EQ(Car(k_HATCH).m_uId, Save().GetGarage()->m_uCurrentCar);

    FrontEndStateGarage& again = EnterGarage();
    // The garage opened on the stored hatch again, so one step back wraps to the buggy, which is
    // available and will be stored.
    again.ChangeCar(-1);
    Settle();
    ASSERT_EQ(Car(k_BUGGY).m_uId, again.GetShownCar());
    Leave(again, FrontEndStateBase::EVENT_NEXT);
    EXPECT_EQ(Car(k_BUGGY).m_uId, Save().GetGarage()->m_uCurrentCar);
}

TEST_F(FrontEndStateGarageTest, TheTipShowsOnceAndThePanelsFollowTheStandingsAndTheGameType)
{
    const unsigned int messagesBefore = unsigned(Progress().GetMessages().GetMessages().size());
    FrontEndStateGarage& garage = EnterGarage();
    EXPECT_EQ(std::vector<unsigned int>{KeNameHash("GARAGE_TIP_TITLE")}, BoxTitles());
    EXPECT_EQ(messagesBefore + 1, Progress().GetMessages().GetMessages().size());
    EXPECT_NE(0u, Progress().m_uFlags & FrontEndStateGarage::k_TIP_SHOWN_FLAG);
    Leave(garage, FrontEndStateBase::EVENT_BACK);
    EnterGarage();
    // The first tip's box was never answered, so it is still the one in the modal. A second tip
    // would make the count 2.
    EXPECT_EQ(1u, Modal().GetCount()) << "later entries show nothing";
    EXPECT_EQ(messagesBefore + 1, Progress().GetMessages().GetMessages().size());
    Leave(*dynamic_cast<FrontEndStateBase*>(MenuTop()), FrontEndStateBase::EVENT_BACK);

    // Under the standings the car is fixed: the car buttons are hidden and the header loses its
    // garage bit 0x20. The new-car badge is kept there, while a visit from the menus clears it.
    const struct
    {
        const char* name;
        bool underStandings;
        unsigned int gameType;
        unsigned int carButtons;
        unsigned int badgeKept;
        unsigned int garageBit;
    } k_CASES[] = {{"from the menus", false, 0, 1, 0, 0x20},
                   {"under the standings", true, 3, 0, 1, 0}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        // Pushed below the garage, which then finds the standings beneath it. The game type is set
        // to match.
        if (c.underStandings)
            Push(FrontEnd::STATE_CHAMP_CURRENT_STANDINGS);
        Progress().m_uLastGameType = c.gameType;
        // Set for each case, since the visit from the menus clears it.
        Progress().m_uFlags |= FrontEndBGHeader::k_NEW_CAR_FLAG;
        FrontEndStateGarage& shown = EnterGarage();
        EXPECT_EQ(c.carButtons, shown.GetPrevCarButton()->m_uVisible);
        EXPECT_EQ(c.carButtons, shown.GetNextCarButton()->m_uVisible);
        EXPECT_EQ(c.badgeKept, (Progress().m_uFlags & FrontEndBGHeader::k_NEW_CAR_FLAG) ? 1u : 0u);
        EXPECT_EQ(c.garageBit, g_pFrontEnd->GetHeader().m_uEnableMask & 0x20u);
        // The event asks for the screen that is already open, so no exit may start. A real back
        // follows.
        shown.AnimateOut(FrontEndStateBase::EVENT_GARAGE);
        EXPECT_EQ(0u, shown.GetIsAnimatingOut()) << "the garage button inside the garage";
        Leave(shown, FrontEndStateBase::EVENT_BACK);
    }
}

TEST_F(FrontEndStateGarageTest, TuningIsStoredAtOnceAndKeepsTheDistanceDriven)
{
    // A distance is stored before the garage opens, so there is something that tuning could
    // overwrite.
    Save().GetGarage()->UpdateCarDistance(Car(k_HATCH).m_uId, 1234.0f);
    FrontEndStateGarage& garage = EnterGarage();
    ASSERT_NE(nullptr, garage.GetTuning());
    // The tuned setup starts from the car's defaults and not from the stored setup. The 1234
    // metres can therefore survive only if the garage carries them over.
    VehicleSetup tuned = Car(k_HATCH).m_defaultSetup;
    tuned.m_uColour = 0xFF10A0F0u;
    // Calls the handler directly, as a moved control would. The garage is not left before the save
    // is read, which shows that storing does not wait for the exit.
    garage.OnTuningValueChanged(garage.GetTuning(), tuned);
    const VehicleSetup& stored = *Save().GetGarage()->GetSetup(Car(k_HATCH).m_uId);
    EXPECT_EQ(tuned.m_uColour, stored.m_uColour);
    EXPECT_EQ(1234.0f, stored.m_fDistance);
    ASSERT_NE(nullptr, Preview().GetVehicle());
    EXPECT_EQ(tuned.m_uColour, Preview().GetVehicle()->GetSetup().m_uColour);
    // Starting at -1 shows up any value that GetVehicleInfo leaves unwritten.
    float top = -1.0f, front = -1.0f, rear = -1.0f;
    garage.GetVehicleInfo(top, front, rear);
    EXPECT_NEAR(Preview().GetVehicle()->GetTopSpeedMPH(), top, 1e-4f);
    EXPECT_GT(front, 0.0f);
    EXPECT_GT(rear, 0.0f);
}

TEST_F(FrontEndStateGarageTest, PowerAndWeightRoundAsShown)
{
    // Power goes to the nearest ten with halves up: 124.9 gives 120 and 125 gives 130. Near zero,
    // 4.9 gives 0 and 5 gives 10.
    const struct
    {
        float power;
        unsigned int shown;
    } k_POWER[] = {{124.9f, 120}, {125.0f, 130}, {0.0f, 0}, {4.9f, 0}, {5.0f, 10}};
    for (const auto& c : k_POWER)
        EXPECT_EQ(c.shown, FrontEndStateGarage::RoundPower(c.power)) << c.power;
    // Weight is cut down to the ten below, never up: 1239.9 gives 1230, and 9.9 gives 0.
    const struct
    {
        float mass;
        unsigned int shown;
    } k_WEIGHT[] = {{1239.9f, 1230}, {1240.0f, 1240}, {9.9f, 0}};
    for (const auto& c : k_WEIGHT)
        EXPECT_EQ(c.shown, FrontEndStateGarage::RoundWeight(c.mass)) << c.mass;
}

TEST_F(FrontEndStateGarageTest, TheCarTextsFollowTheDistanceDrivenAndTheUnits)
{
    EnterGarage();
    const Vehicle& vehicle = *Preview().GetVehicle();
    // The expected texts are built from the live vehicle, so the test stays true when the car
    // packs are tuned differently.
    const std::string power = std::to_string(FrontEndStateGarage::RoundPower(vehicle.GetPeakPower()));
    const std::string weight = std::to_string(FrontEndStateGarage::RoundWeight(vehicle.GetMass()));
    const std::string ratio =
        "\nBhp per Tonne: " + std::to_string(int(Car(k_HATCH).GetPowerToWeight(vehicle.GetSetup())));
    const float mph = vehicle.GetTopSpeedMPH();
    // A car never presented (-1) and one never driven (0) read alike: zero distance, and no
    // distance in the stats. 1609.344 m is one mile, so the stats give 1.6 km or 1.0 mi with one
    // decimal, and the distance text 1.609 km or 1.000 mi with three. Speeds are cut to whole
    // numbers, so 100 mph would read 160 km/h, from 160.9344.
    const struct
    {
        const char* name;
        float driven;  // m; -1 marks a car not yet presented
        unsigned int metric;
        std::string stats, distance, topSpeed;
    } k_CASES[] = {
        {"new car", -1.0f, 1, power + " bhp " + weight + " kg", "0.000 km",
         std::to_string(int(mph * 1.609344f)) + " km/h"},
        {"never driven", 0.0f, 1, power + " bhp " + weight + " kg", "0.000 km",
         std::to_string(int(mph * 1.609344f)) + " km/h"},
        {"driven, metric", 1609.344f, 1, power + " bhp " + weight + " kg 1.6 km", "1.609 km",
         std::to_string(int(mph * 1.609344f)) + " km/h"},
        {"driven, imperial", 1609.344f, 0, power + " bhp " + weight + " kg 1.0 mi", "1.000 mi",
         std::to_string(int(mph)) + " mph"},
    };
    // Taken once before the units change, so every case is held against the same text.
    const std::string height = Text("GARAGE_COM_HEIGHT");
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        GameSaveDataServices::Get().m_uAppUnits = c.metric;
        VehicleSetup setup = vehicle.GetSetup();
        // The distance travels in the setup, so a new setup and one frame are enough to remake the
        // texts.
        setup.m_fDistance = c.driven;
        Preview().SetSetup(setup);
        FrontEndFrame();
        EXPECT_EQ(c.stats + ratio, Text("CAR_STATS")) << "the power to weight line always last";
        EXPECT_EQ(c.distance, Text("CAR_DISTANCE"));
        EXPECT_EQ(power + " bhp", Text("CAR_POWER"));
        EXPECT_EQ("", Text("CAR_WEIGHT")) << "its damaged format gives no text, not the line before";
        EXPECT_EQ(c.topSpeed, Text("GARAGE_TOP_SPEED"));
        EXPECT_EQ(height, Text("GARAGE_COM_HEIGHT")) << "heights are centimetres in both units";
        EXPECT_EQ(Car(k_HATCH).GetClass(vehicle.GetSetup()), Text("GARAGE_CAR_CLASS"));
    }
    EXPECT_NE(std::string::npos, height.find(" cm"));
}

// The car texts are made again only when something they are made from
// changes; each change below must still show in the next frame's texts.
TEST_F(FrontEndStateGarageTest, EveryChangeToWhatTheCarTextsReadShowsInTheNextFrame)
{
    EnterGarage();
    // The preview hands out its vehicle as const. The case that lifts the car has to move it
    // directly, behind the preview's back.
    Vehicle& vehicle = *const_cast<Vehicle*>(Preview().GetVehicle());
    const unsigned int english = KeUIManager::LanguageHashFromCode("en");
    const unsigned int russian = KeUIManager::LanguageHashFromCode("ru");
    GameSaveDataServices::Get().m_uAppUnits = 1;
    // These helpers read the vehicle when they are called, so after a change they give the new
    // expected text and not one captured earlier.
    auto topSpeed = [&](const char* unit) {
        return std::to_string(int(vehicle.GetTopSpeedMPH() * 1.609344f)) + " " + unit;
    };
    auto weight = [&]() {
        return std::to_string(FrontEndStateGarage::RoundPower(vehicle.GetPeakPower())) + " bhp " +
               std::to_string(FrontEndStateGarage::RoundWeight(vehicle.GetMass())) + " kg";
    };
    auto comHeight = [&]() {
        char text[32];
        // The height is the y of the centre of mass's position, in metres, times 100. Lifting the
        // car by 1 m should add about 100 cm.
        std::snprintf(text, sizeof(text), "%.1f cm", double(vehicle.GetCOMTransform().r[3].y * 100.0f));
        return std::string(text);
    };
    // The rows run in order on one garage and build on each other. The language goes to Russian
    // and back while the units are still metric, then the units change. A row moved elsewhere may
    // find its text already up to date.
    const struct
    {
        const char* name;
        std::function<void()> change;
        const char* id;
        std::function<std::string()> shown;
    } k_CASES[] = {
        {"the language", [&] { g_pKeUIManager->SetCurrentLanguage(russian); }, "GARAGE_TOP_SPEED",
         [&] { return topSpeed("km/ch"); }},
        {"the language back", [&] { g_pKeUIManager->SetCurrentLanguage(english); }, "GARAGE_TOP_SPEED",
         [&] { return topSpeed("km/h"); }},
        {"the units", [&] { GameSaveDataServices::Get().m_uAppUnits = 0; }, "GARAGE_TOP_SPEED",
         [&] { return std::to_string(int(vehicle.GetTopSpeedMPH())) + " mph"; }},
        {"the mass of the setup",
         [&] {
             VehicleSetup setup = vehicle.GetSetup();
             // 500 is far more than the step of ten that weights are cut to, so the shown weight
             // must change, and the power to weight line with it.
             setup.SetParamF32(VehicleSetup::k_MASS, setup.GetParamF32(VehicleSetup::k_MASS) + 500.0f);
             Preview().SetSetup(setup);
         },
         "CAR_STATS", [&] { return weight() + "\nBhp per Tonne: " +
                                    std::to_string(int(Car(k_HATCH).GetPowerToWeight(vehicle.GetSetup()))); }},
        {"the car lifted off the ground",
         [&] {
             KeMatrix4 raised;
             raised.r[3].y = 1.0f;
             vehicle.ResetAtTransform(raised, 0.0f, 0.0f, 1);
         },
         "GARAGE_COM_HEIGHT", comHeight},
        {"a text another screen wrote", [&] { g_pKeUIManager->SetDynamicString(KeNameHash("CAR_POWER"), "x"); },
         "CAR_POWER",
         [&] { return std::to_string(FrontEndStateGarage::RoundPower(vehicle.GetPeakPower())) + " bhp"; }},
        {"a string registered again",
         [&] {
             // Removing and adding the string leaves it empty although nothing about the car has
             // changed. The screen must notice that and write the class again.
             const unsigned short empty[1] = {0};
             g_pKeUIManager->RemoveDynamicString(KeNameHash("GARAGE_CAR_CLASS"));
             g_pKeUIManager->AddDynamicString(KeNameHash("GARAGE_CAR_CLASS"), empty);
         },
         "GARAGE_CAR_CLASS", [&] { return std::string(Car(k_HATCH).GetClass(vehicle.GetSetup())); }},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        // Brings the texts up to date first, so that what is stale afterwards comes from this
        // case's change alone.
        FrontEndFrame();
        c.change();
        // The screen's step reads the car before the preview steps it.
        const std::string shown = c.shown();
        // Guards the test itself: if the change did not affect this text, the check after the
        // frame would pass without proving anything.
        EXPECT_NE(shown, Text(c.id)) << "the text on screen is stale until the frame";
        FrontEndFrame();
        EXPECT_EQ(shown, Text(c.id));
    }
}

TEST_F(FrontEndStateGarageTest, TheUnlockTextNamesTheRalliesOfTheFirstListThatHasAny)
{
    EnterGarage();
    // The lists of the car on screen are edited in place, since the unlock text is made for that
    // car.
    VehicleDatabase::Car& shown = Car(k_HATCH);
    const unsigned int pines = KeNameHash("pines"), dunes = KeNameHash("dunes"), none = KeNameHash("nowhere");
    // The rally list comes first, and the championship list is used only when the first yields no
    // name. A hash that matches no rally yields none: {none} with {pines, dunes} falls through to
    // "Win Pine Rally, Dune Rally", while {none} twice gives an empty text.
    const struct
    {
        std::vector<unsigned int> rallies, championships;
        const char* text;
    } k_CASES[] = {
        {{}, {}, ""},
        {{pines, dunes}, {}, "Finish Pine Rally, Dune Rally"},
        {{pines}, {dunes}, "Finish Pine Rally"},
        {{none}, {pines, dunes}, "Win Pine Rally, Dune Rally"},
        {{none}, {none}, ""},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.text);
        shown.m_rallyUnlocks.RemoveAll();
        shown.m_championshipUnlocks.RemoveAll();
        for (unsigned int r : c.rallies)
            shown.m_rallyUnlocks.Add(r);
        for (unsigned int r : c.championships)
            shown.m_championshipUnlocks.Add(r);
        // Called directly, so the text is remade at once without running a frame.
        FrontEndStateGarage::UpdateCarInfo();
        EXPECT_EQ(c.text, Text("GARAGE_UNLOCK_TEXT"));
    }
}

TEST_F(FrontEndStateGarageTest, NewCarsArePresentedOneByOneAndTheScreenLeavesAfterTheLast)
{
    Push(FrontEnd::STATE_MAIN_MENU);
    StateBase* below = MenuTop();
    // A distance of -1 marks the two cars as not yet presented. The hatch is left unmarked and
    // must be passed over.
    for (unsigned int car : {k_COUPE, k_BUGGY})
        Save().GetGarage()->AccessSetup(Car(car).m_uId)->m_fDistance = -1.0f;
    Progress().m_uFlags |= FrontEndBGHeader::k_NEW_CAR_FLAG;
    g_pFrontEnd->PutCarUnlocksOnStack(1);
    FrontEndStateNewCar* screen = dynamic_cast<FrontEndStateNewCar*>(MenuTop());
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(1u, screen->GetActive());
    // The badge is cleared as soon as the screen opens, not after the last car.
    EXPECT_EQ(0u, Progress().m_uFlags & FrontEndBGHeader::k_NEW_CAR_FLAG);
    Settle();
    EXPECT_EQ(&Car(k_COUPE), Preview().GetCar()) << "the first marked car in table order";
    EXPECT_EQ("Coupe", Text("NEW_CAR_NAME"));
    // The hash names the marked car still waiting behind the one on show, and is 0 when there is
    // none.
    EXPECT_EQ(Car(k_BUGGY).m_uId, FrontEndStateNewCar::GetUnlockedCarHash());
    // Back (as any event) first presents the next marked car.
    screen->AnimateOut(FrontEndStateBase::EVENT_BACK);
    EXPECT_EQ(0u, screen->GetIsAnimatingOut());
    Settle();
    EXPECT_EQ(&Car(k_BUGGY), Preview().GetCar());
    EXPECT_EQ(0u, FrontEndStateNewCar::GetUnlockedCarHash());
    // No marked car is left, so this time the event really leaves the screen.
    Leave(*screen, FrontEndStateBase::EVENT_NEXT);
    EXPECT_EQ(below, MenuTop());
    for (unsigned int car : {k_COUPE, k_BUGGY})
        EXPECT_EQ(0.0f, Save().GetGarage()->GetSetup(Car(car).m_uId)->m_fDistance);
}

// Runs the new-car screen without its layout. The cars are then announced as toasts and the menu
// below comes back without any input.
class FrontEndStateNewCarWithoutLayoutTest : public FrontEndStateGarageTest
{
protected:
    void AddContent(Content& content) override
    {
        // Must come before the base call, which reads the flag while it builds the layouts.
        m_bNewCarLayout = 0;
        FrontEndStateGarageTest::AddContent(content);
    }
};

TEST_F(FrontEndStateNewCarWithoutLayoutTest, EachMarkedCarIsToastedAndTheScreenReturns)
{
    Push(FrontEnd::STATE_MAIN_MENU);
    // The marked cars are the first and the last of the table. The unmarked coupe between them
    // must neither stop the search nor get a toast.
    for (unsigned int car : {k_HATCH, k_BUGGY})
        Save().GetGarage()->AccessSetup(Car(car).m_uId)->m_fDistance = -1.0f;
    Progress().m_uFlags |= FrontEndBGHeader::k_NEW_CAR_FLAG;
    const unsigned int toastsBefore = g_pGlobalUI->GetToasts()->GetCount();
    g_pFrontEnd->PutCarUnlocksOnStack(1);
    FrontEndFrame();
    // Carries out a return that the screen asked for during the frame, so the main menu is on top
    // for the check.
    g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
    EXPECT_EQ(FrontEnd::STATE_MAIN_MENU, MenuTop()->m_id);
    // Counted as a difference: two marked cars, two toasts.
    EXPECT_EQ(toastsBefore + 2, g_pGlobalUI->GetToasts()->GetCount());
    EXPECT_EQ(0u, FrontEndStateNewCar::GetUnlockedCarHash());
}

TEST_F(FrontEndStateGarageTest, TheChampionshipCarIsConfirmedStoredAndRestoredOnReturn)
{
    // The new championship takes its rally from this selection, as the hash check further down
    // shows.
    Progress().m_uLastRally = 0;
    Push(FrontEnd::STATE_CHAMP_NEW);
    Push(FrontEnd::STATE_CHAMP_CHOOSE_CAR);
    FrontEndStateChampChooseCar* choice = dynamic_cast<FrontEndStateChampChooseCar*>(MenuTop());
    ASSERT_NE(nullptr, choice);
    Settle();
    EXPECT_EQ(1u, choice->GetPrevCarButton()->m_uVisible) << "the car is free to choose";
    // One step back from the hatch wraps to the buggy. A step forward would give the locked coupe.
    choice->ChangeCar(-1);
    Settle();
    ASSERT_EQ(Car(k_BUGGY).m_uId, choice->GetShownCar());
    // This one exit stores the car in both the garage and the championship, marks the championship
    // as started and opens the standings.
    Leave(*choice, FrontEndStateBase::EVENT_NEXT);
    GameSaveDataChampionship& championship = *Save().GetChampionship();
    EXPECT_EQ(FrontEnd::STATE_CHAMP_CURRENT_STANDINGS, MenuTop()->m_id);
    EXPECT_EQ(Car(k_BUGGY).m_uId, Save().GetGarage()->m_uCurrentCar);
    EXPECT_EQ(Car(k_BUGGY).m_uId, championship.m_uCarHash);
    EXPECT_EQ(1u, championship.m_uStarted);
    EXPECT_EQ(g_pTrackDatabase->GetRally(0).GetShortNameHash(), championship.m_uRallyHash);

    // Meanwhile the garage's current car changes; back in the choice the
    // championship's car is restored.
    Save().GetGarage()->m_uCurrentCar = Car(k_HATCH).m_uId;
    // Returns from the standings to the same choice object, which is still on the stack, so the
    // pointer taken above stays good.
    g_pFrontEnd->GetMenuMachine().ReqReturn();
    g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
    EXPECT_EQ(choice, MenuTop());
    EXPECT_EQ(Car(k_BUGGY).m_uId, Save().GetGarage()->m_uCurrentCar);
    // The preview may still be loading the buggy or may already show it. A pending car is looked
    // at first because it is the one that will be shown.
    EXPECT_EQ(&Car(k_BUGGY), Preview().GetPendingCar() ? Preview().GetPendingCar() : Preview().GetCar());
}
