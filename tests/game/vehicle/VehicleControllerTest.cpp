/*
 * Feeds a vehicle's controller with a keyboard, a gamepad and a device tilt held in memory, and
 * checks the input values that come out. The fixture lends its own devices to the human type by
 * pointer, so a test edits their state directly and then calls Step, which runs one controller
 * update of 1/60 s. Keys and buttons carry a current and a previous state, and both matter to the
 * result. Later tests set controller flags or swap the controller type and check what overrides
 * the pressed keys.
 */
#include "game/vehicle/VehicleController.h"

#include "engine/app/KeGamepad.h"
#include "engine/app/KeKeyboard.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleControllerTypeHuman.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A human-driven car on flat ground whose devices are a keyboard and a
// gamepad the test presses.
class VehicleControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scene comes first because the vehicle is created in its world. The devices are
        // handed over last, once their pointers and counts are filled in.
        ASSERT_EQ(1u, m_scene.Create(400.0f, 20.0f));
        ASSERT_EQ(1u, m_vehicle.Create(m_car, m_scene.GetWorld(),
                                       KeMatrix4::Translation(KeVector4(0.0f, 1.0f, 0.0f, 1.0f))));
        m_pKeyboard = &m_keyboard;
        m_pPad = &m_pad;
        m_devices.m_ppKeyboards = &m_pKeyboard;
        m_devices.m_uKeyboardCount = 1;
        m_devices.m_ppGamepads = &m_pPad;
        m_devices.m_uGamepadCount = 1;
        Human().SetDevices(&m_devices);
    }
    // Takes the devices back before the members are destroyed: m_devices is declared after
    // m_vehicle, so it goes first and would leave the controller with a dangling pointer.
    void TearDown() override { Human().SetDevices(nullptr); }

    VehicleControllerTypeHuman& Human() { return m_vehicle.GetController().GetHuman(); }
    // The result refers to the controller's own input, so a later Step can change what an earlier
    // reference reads.
    const VehicleControllerInput& Step()
    {
        m_vehicle.GetController().Update(1.0f / 60.0f);
        return m_vehicle.GetController().GetInput();
    }
    // One input update with key down (or up): the previous state moves on.
    void Key(unsigned int key, unsigned int down)
    {
        // The whole table is copied, not just the one key, so a key pressed in an earlier call
        // becomes held as well. Two calls with down = 1 leave the key set in both tables.
        for (unsigned int i = 0; i < KeKeyboard::k_KEY_COUNT; ++i)
            m_keyboard.m_uKeysPrev[i] = m_keyboard.m_uKeys[i];
        m_keyboard.m_uKeys[key] = down;
    }

    KeCarTestScene m_scene;
    VehicleDatabase::Car m_car = VehicleTest::MakeCar();
    Vehicle m_vehicle;
    KeKeyboard m_keyboard;
    KeGamepad m_pad;
    // Devices takes arrays of device pointers, so these two members each serve as an array of one
    // and must live as long as m_devices uses them.
    const KeKeyboard* m_pKeyboard = nullptr;
    const KeGamepad* m_pPad = nullptr;
    VehicleControllerTypeHuman::Devices m_devices;
};
}  // namespace

TEST_F(VehicleControllerTest, KeyCountsFromItsSecondUpdate)
{
    // Pointers to members let one loop check any input field. Two keys can drive the same field,
    // and steering keys give 1 or -1 by side.
    const struct
    {
        unsigned int m_key;
        float VehicleControllerInput::*m_field;
        float m_value;
    } k_KEYS[] = {
        {26, &VehicleControllerInput::m_fAccelerate, 1.0f}, {22, &VehicleControllerInput::m_fBrake, 1.0f},
        {4, &VehicleControllerInput::m_fSteer, 1.0f},       {7, &VehicleControllerInput::m_fSteer, -1.0f},
        {98, &VehicleControllerInput::m_fClutch, 1.0f},     {224, &VehicleControllerInput::m_fHandbrake, 1.0f},
        {225, &VehicleControllerInput::m_fTurbo, 1.0f},     {82, &VehicleControllerInput::m_fAccelerate, 1.0f},
        {81, &VehicleControllerInput::m_fBrake, 1.0f},      {80, &VehicleControllerInput::m_fSteer, 1.0f},
        {79, &VehicleControllerInput::m_fSteer, -1.0f},     {44, &VehicleControllerInput::m_fHandbrake, 1.0f},
    };
    for (const auto& k : k_KEYS)
    {
        SCOPED_TRACE(k.m_key);
        Key(k.m_key, 1);
        EXPECT_EQ(0.0f, Step().*k.m_field) << "a one-update tap does nothing";
        Key(k.m_key, 1);
        EXPECT_EQ(k.m_value, Step().*k.m_field);
        EXPECT_EQ(0u, Human().GetLastDevice());
        // The second release clears the previous state too, so no key leaks into the next case.
        Key(k.m_key, 0);
        Key(k.m_key, 0);
    }
}

TEST_F(VehicleControllerTest, GamepadAndOnScreenValuesAreSummedAndClamped)
{
    // Setting both states makes the buttons count as held rather than just pressed.
    m_pad.m_uButtons = m_pad.m_uButtonsPrev = KeGamepad::eButton_A | KeGamepad::eButton_X;
    m_pad.m_fValues[KeGamepad::eAnalog_RightTrigger] = 1.0f;
    m_pad.m_fValues[KeGamepad::eAnalog_LeftX] = 0.5f;
    const VehicleControllerInput& in = Step();
    EXPECT_EQ(1.0f, in.m_fAccelerate);
    EXPECT_EQ(1.0f, in.m_fHandbrake);
    // The stick's sign is flipped on the way: LeftX of 0.5 gives a steer of -0.5.
    EXPECT_EQ(-0.5f, in.m_fSteer);
    EXPECT_EQ(2u, Human().GetLastDevice());
    EXPECT_EQ(1u, in.m_bSteeringOffScreen);
    // Back released after being held asks for a respot.
    m_pad.m_uButtons = 0;
    m_pad.m_uButtonsPrev = KeGamepad::eButton_Back;
    m_pad.m_fValues[KeGamepad::eAnalog_RightTrigger] = 0.0f;
    m_pad.m_fValues[KeGamepad::eAnalog_LeftX] = 0.0f;
    EXPECT_EQ(1u, Step().m_bRespotRequested);
}

TEST_F(VehicleControllerTest, TiltSteersPastItsDeadZone)
{
    const struct
    {
        // The values fit a dead zone of 2 degrees and a range of 23 beyond it: (13.5 - 2) / 23 =
        // 0.5, 25 gives exactly 1, 1.5 gives 0 and 60 is clamped to 1.
        float m_tiltDeg;
        float m_steer;
    } k_CASES[] = {{25.0f, 1.0f}, {-25.0f, -1.0f}, {1.5f, 0.0f}, {13.5f, 0.5f}, {60.0f, 1.0f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_tiltDeg);
        float tilt = 0.0f;
        EXPECT_NEAR(c.m_steer, VehicleControllerTypeHuman::GetTiltSteer(c.m_tiltDeg, 0.5f, 0, tilt), 1e-6f);
    }
    // Through the controller with the tilt scheme and the touch screen last used.
    Human().SetScheme(VehicleControllerTypeHuman::SCHEME_TILT);
    // The human type kept the pointer from SetUp, so this change reaches the next Step without
    // another SetDevices.
    m_devices.m_fDeviceRollDeg = 25.0f;
    EXPECT_NEAR(1.0f, Step().m_fSteer, 1e-6f);
    EXPECT_NEAR(23.0f, Human().GetTiltAngleDeg(), 1e-5f);
    EXPECT_EQ(0u, Step().m_bSteeringOffScreen);
}

TEST_F(VehicleControllerTest, FlagsFromTheRaceFlow)
{
    VehicleController& controller = m_vehicle.GetController();
    KeCar& car = *m_vehicle.GetCar();
    // The car is created at height 1, so the scene runs first to bring it to rest for the hold
    // brake check.
    m_scene.Step(120);
    // Key 26 accelerates and stays held to the end of the test, so a zero accelerate below can
    // only come from a flag.
    Key(26, 1);
    Key(26, 1);
    // Hold brake on a car at rest leaves the brake off; on a moving car it brakes.
    controller.m_bHoldBrake = 1;
    EXPECT_EQ(0.0f, Step().m_fBrake);
    car.m_velocity.m_linear = KeVector4(0.0f, 0.0f, 10.0f, 0.0f);
    EXPECT_EQ(1.0f, Step().m_fBrake);
    // Auto reverse is off while hold brake is set and on again after it is cleared.
    EXPECT_EQ(0u, car.m_autoReverse);
    controller.m_bHoldBrake = 0;
    controller.m_bClutchDown = 1;
    EXPECT_EQ(1.0f, Step().m_fClutch);
    EXPECT_EQ(1u, car.m_autoReverse);
    // Input off zeroes everything the type wrote.
    controller.m_bInputOff = 1;
    const VehicleControllerInput& off = Step();
    EXPECT_EQ(0.0f, off.m_fAccelerate);
    EXPECT_EQ(1.0f, off.m_fClutch) << "clutch down is applied after input off";
    controller.m_bInputOff = controller.m_bClutchDown = 0;
    EXPECT_EQ(1.0f, Step().m_fAccelerate);
}

TEST_F(VehicleControllerTest, FinishTypeBrakesAndSteersToItsSide)
{
    VehicleController& controller = m_vehicle.GetController();
    controller.SetType(VehicleController::TYPE_FINISH);
    m_vehicle.GetCar()->m_velocity.m_linear = KeVector4(0.0f, 0.0f, 10.0f, 0.0f);
    const VehicleControllerInput& in = Step();
    EXPECT_EQ(1.0f, in.m_fBrake);
    EXPECT_EQ(0.0f, in.m_fAccelerate);
    // Only the size of the steer is checked, as either side is valid here.
    EXPECT_EQ(1.0f, std::fabs(in.m_fSteer));
    controller.SetType(VehicleController::TYPE_NETWORK);
    // The finish type's full brake must not survive the change of type.
    EXPECT_EQ(0.0f, Step().m_fBrake);
}
