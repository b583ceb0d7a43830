/*
 * Checks the presets as data: exposing a car's setup as named variables and removing it again,
 * wiping a setup so that unwritten fields stand out, and reapplying a setup after an edit. The
 * tests combine the preset functions with the setup's own IsValid and with the shared variable
 * manager.
 */
#include "engine/vehicle/KeCarPresets.h"

#include <cstring>

#include <gtest/gtest.h>

#include "engine/app/KeExposedVarsManager.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarDriftHelper.h"
#include "engine/vehicle/KeCarInputLayer.h"

TEST(KeCarPresets, ExposingThenRemovingTheSetupLeavesNothingBehind)
{
    KeCar car;
    KeCarPresets::SetBaseAsRallyCar(car.m_setup);
    ASSERT_EQ(1u, car.OnCreate());
    KeCarInputLayer input(car);
    KeCarDriftHelper drift(car);
    KeExposedVarsManager* vars = KeExposedVarsManager::GetInstance();
    // The manager is one shared instance that may already hold variables, so counts are compared
    // with this starting value.
    const unsigned int before = vars->GetVariableCount();
    KeCarPresets::ExposeCarSetup("Test/Car", car, 0, nullptr, nullptr);
    EXPECT_GT(vars->GetVariableCount(), before + 100);
    EXPECT_NE(nullptr, vars->FindVariable("Test/Car/main.Mass"));
    EXPECT_NE(nullptr, vars->FindVariable("Test/Car/main/Tyre/Front.Lateral"));
    // Only the car is passed in, so the input layer and drift entries show that both are found
    // through the car.
    EXPECT_NE(nullptr, vars->FindVariable("Test/Car/HighLevel/Input.LockPower"));
    EXPECT_NE(nullptr, vars->FindVariable("Test/Car/HighLevel/Drift.Max Yaw"));
    // The fourth argument turns the same call into removal when it is 1.
    KeCarPresets::ExposeCarSetup("Test/Car", car, 1, nullptr, nullptr);
    EXPECT_EQ(before, vars->GetVariableCount());
}

TEST(KeCarPresets, ResetPoisonsWhatNoPresetWrites)
{
    KeCarSetup setup;
    KeTyreModelBaseSetup* front = setup.m_pFrontTyre;
    KeCarPresets::ResetSetup(setup);
    // The tyre pointer and the curves must survive the wipe; filling them with the pattern would
    // leave them unusable.
    EXPECT_EQ(front, setup.m_pFrontTyre);
    EXPECT_EQ(KeCoreDataCurve().GetCount(), setup.m_maxHandbrakeSlipRatioAtSpeed.GetCount());
    unsigned int poisoned;
    // The bits are compared because the pattern is an ordinary finite float, about -4.3e8, that no
    // NaN test would notice.
    std::memcpy(&poisoned, &setup.m_mass, sizeof(poisoned));
    EXPECT_EQ(0xCDCDCDCDu, poisoned);
    EXPECT_EQ(0u, setup.IsValid());
    KeCarPresets::SetBaseAsRallyCar(setup);
    EXPECT_EQ(1u, setup.IsValid());
    EXPECT_EQ(5u, setup.m_integrationSubSteps);
    EXPECT_FLOAT_EQ(8500.0f, setup.m_driveline.m_engine.m_torqueCurve.GetXMax());
    // These are overrides, so they go on top of a complete base preset.
    KeCarPresets::SetKestaVuvaz2Overrides(setup);
    EXPECT_EQ(1u, setup.IsValid());
    EXPECT_FLOAT_EQ(1.0f, setup.m_driveline.m_frontDifferential.m_throttleLockingRatio);
    EXPECT_FLOAT_EQ(3250.0f, setup.m_wheels[3].m_handbrakeTorque);
}

TEST(KeCarPresets, ChangingTheMassThroughItsEntryReappliesTheSetup)
{
    KeCar car;
    KeCarPresets::SetBaseAsRallyCar(car.m_setup);
    ASSERT_EQ(1u, car.OnCreate());
    KeCarPresets::ExposeCarSetup("Test/Mass", car, 0, nullptr, nullptr);
    car.m_setup.m_mass = 1500.0f;
    // Called by hand in place of an edit through the variable list. Until the setup is reapplied,
    // car.m_mass keeps its earlier value.
    KeCarPresets::OnSetupChanged(&car);
    EXPECT_FLOAT_EQ(1500.0f, car.m_mass);
    // The manager outlives this local car, so the entries are taken out before the car is
    // destroyed.
    KeCarPresets::ExposeCarSetup("Test/Mass", car, 1, nullptr, nullptr);
}
