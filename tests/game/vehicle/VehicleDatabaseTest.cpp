/*
 * Checks how the vehicle database builds car records from two spreadsheet tables, and how it then
 * answers questions about power, class, unlocks and random picks. Parsing tests register tables in
 * memory and call ParseFile, while the others add cars to the database directly or build a lone
 * car. The fixture opens the global database before each test and closes it afterwards. Many of
 * the expected values pin down which default applies when a cell, a column or a whole table is
 * absent.
 */
#include "game/vehicle/VehicleDatabase.h"

#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeNameHash.h"
#include "tests/game/vehicle/VehicleTestTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The same names register the tables and are passed to ParseFile, which finds them by name.
const char* const k_VEHICLES = "database.excel.vehicles.xls";
const char* const k_ENGINES = "database.excel.engines.xls";

class VehicleDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { VehicleDatabase::Open(); }
    void TearDown() override { VehicleDatabase::Close(); }

    // Goes through the global pointer, so it is meant for use between Open and Close.
    VehicleDatabase& Db() { return *g_pVehicleDatabase; }

    // A car on the built-in curve whose expert peak power over a mass of 1000 kg is
    // powerToWeight: the curve is flat from a fifth of the range, and the last
    // sample is taken at 5200 rpm.
    static VehicleDatabase::Car CarOfPowerToWeight(float powerToWeight, float mass = 1000.0f)
    {
        VehicleDatabase::Car car;
        const float k_BUILT_IN[10] = {0.0f, 0.7f, 1, 1, 1, 1, 1, 1, 1, 1};
        for (float p : k_BUILT_IN)
            car.m_torqueCurve.Add(p);
        car.m_fMaxRpm[3] = 5200.0f;
        // Power is torque x rpm / 5252, so this undoes the formula at 5200 rpm. For 210 the torque
        // is about 212.1, which gives a power of 210, and over 1000 kg the ratio reads back as
        // 210. Index 3 is the expert level.
        car.m_fTorque[3] = powerToWeight * 5252.0f / 5200.0f;
        car.m_defaultSetup.SetParamF32(VehicleSetup::k_MASS, mass);
        return car;
    }

    void AddCars(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            VehicleDatabase::Car car;
            // Ids run from 100 in step with the index, so car 2 has id 102 and tests can convert
            // between them.
            car.m_uId = 100 + i;
            Db().m_cars.Add(car);
        }
    }
};
}  // namespace

TEST_F(VehicleDatabaseTest, ClassLettersFollowPowerToWeightBands)
{
    const struct
    {
        float m_powerToWeight;
        float m_mass;
        const char* m_class;
    } k_CASES[] = {
        {150.0f, 1000.0f, "D"}, {190.0f, 1000.0f, "C"}, {210.0f, 1000.0f, "B"}, {230.0f, 1000.0f, "A"},
        {250.0f, 1000.0f, "S"},
        // Infinite power to weight is the top class; not-a-number the bottom one.
        {150.0f, 0.0f, "S"},    {0.0f, 0.0f, "D"},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_powerToWeight);
        // A mass of 0 divides by zero on purpose: 150 / 0 is infinity and 0 / 0 is not a number.
        const VehicleDatabase::Car car = CarOfPowerToWeight(c.m_powerToWeight, c.m_mass);
        EXPECT_STREQ(c.m_class, car.GetClass(car.m_defaultSetup));
    }
    const VehicleDatabase::Car car = CarOfPowerToWeight(210.0f);
    EXPECT_NEAR(210.0f, car.GetPowerToWeight(car.m_defaultSetup), 0.01f);
}

TEST_F(VehicleDatabaseTest, PeakPowerIsZeroForNegativeRangeAndCurveHoldsScaledPoints)
{
    VehicleDatabase::Car car = CarOfPowerToWeight(200.0f);
    KeCoreDataCurve curve;
    // Starts at -1 so that the 0 expected below proves the call wrote the peak.
    float peak = -1.0f;
    car.SetupTorqueCurve(curve, 300.0f, -10.0f, peak);
    EXPECT_EQ(0.0f, peak);
    // Ten samples over 9000 rpm leave nine gaps of 1000 rpm. Sample 1 is 0.7 x 300 = 210, and the
    // peak falls on the last sample, 300 x 9000 / 5252, about 514. The curve object is reused and
    // must still end with ten samples.
    car.SetupTorqueCurve(curve, 300.0f, 9000.0f, peak);
    ASSERT_EQ(10u, curve.GetCount());
    EXPECT_FLOAT_EQ(210.0f, curve.GetSamples()[1]);
    EXPECT_FLOAT_EQ(1000.0f, curve.GetStep());
    EXPECT_FLOAT_EQ(300.0f * 9000.0f / 5252.0f, peak);
}

TEST_F(VehicleDatabaseTest, ParsedRowsTakeColumnsAndTheirDefaults)
{
    VehicleTest::TablePack pack;
    // The rows differ in what they leave blank: the first names no engine, the second fills in
    // most cells, and the third has little beyond an engine and an unlock list.
    pack.AddTable(k_VEHICLES,
                  "display_name,filename,engine,torque_mul:float,expert_torque:float,expert_max_rpm:float,"
                  "drag:float,expert_drag:float,dragx:float,track_unlock,mass:int,inertia:float,red:int,green:int,"
                  "blue:int,top_speed:int,num_gears:int,tutorial:int,final_drive:float,rear_wing:float",
                  {
                      "Plain,plain,,,250,6000,0.3,,,,900,,10,20,30,100,5,,,",
                      "Capitals,caps,INLINE4,2.0,,,0.3,0.4,0.3,\"a; b\",1100,1.9,300,0,0,120,6,1,3.9,12",
                      "Flat,flat,zero,,,,,,,a;b,,,,,,,,,,",
                  });
    // The first two rows share a name but for letter case and hold different numbers, so the test
    // can tell which one was taken.
    pack.AddTable(k_ENGINES, "engine_name,t0:float,t1:float,t2:float,t3:float,t4:float,t5:float,t6:float,t7:float,"
                             "t8:float,t9:float,max_rpm:float",
                  {"inline4,10,20,40,40,40,40,40,40,40,20,7000", "Inline4,1,1,1,1,1,1,1,1,1,1,1",
                   "zero,0,0,0,0,0,0,0,0,0,0,5000"});
    ASSERT_EQ(1u, pack.Register());
    Db().ParseFile(k_VEHICLES, k_ENGINES);
    ASSERT_EQ(3u, Db().m_cars.GetCount());

    const VehicleDatabase::Car& plain = Db().m_cars[0];
    EXPECT_EQ(KeNameHash("plain"), plain.m_uId);
    const float k_BUILT_IN[10] = {0.0f, 0.7f, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(10u, plain.m_torqueCurve.GetCount());
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_EQ(k_BUILT_IN[i], plain.m_torqueCurve[i]);
    // Without an engine the torque comes from the car's own columns. Only the expert one is given,
    // so level 0 stays at 0.
    EXPECT_EQ(250.0f, plain.m_fTorque[3]);
    EXPECT_EQ(0.0f, plain.m_fTorque[0]);
    EXPECT_EQ(6000.0f, plain.m_fMaxRpm[3]);
    // A single drag value spreads to all four levels when expert_drag is blank.
    for (unsigned int d = 0; d < 4; ++d)
        EXPECT_FLOAT_EQ(0.3f, plain.m_fDrag[d]);
    EXPECT_FLOAT_EQ(0.3f, plain.m_fDragXYZ[2]);
    EXPECT_EQ(1u, plain.m_uDragIsUniform);
    EXPECT_EQ(1.0f, plain.m_fDifficultyMul);
    EXPECT_EQ(0.375f, plain.m_fSteerSpeed);
    EXPECT_EQ(2000.0f, plain.m_fHandbrake);
    // Red is the lowest byte, then green, then blue, under a full alpha byte: 10, 20 and 30 are
    // 0A, 14 and 1E.
    EXPECT_EQ(0xFF1E140Au, plain.m_defaultSetup.m_uColour);
    const VehicleSetup& s = plain.m_defaultSetup;
    EXPECT_EQ(900.0f, s.GetParamF32(VehicleSetup::k_MASS));
    EXPECT_EQ(1.6f, s.GetParamF32(VehicleSetup::k_INERTIA_Y));
    EXPECT_EQ(0.23f, s.GetParamF32(VehicleSetup::k_COM_HEIGHT));
    EXPECT_EQ(0.5f, s.GetParamF32(VehicleSetup::k_BRAKE_BIAS));
    // A missing column is the table's default, not the setup's.
    EXPECT_EQ(0.0f, s.GetParamF32(VehicleSetup::k_FINAL_DRIVE));
    // The final_drive column exists but its cell is blank, while this table has no front spring
    // column at all. Both end up as 0.
    EXPECT_EQ(0.0f, s.GetParamF32(VehicleSetup::k_FRONT_SPRING));
    // Parameters no column fills keep the setup's defaults.
    EXPECT_EQ(-2.5f, s.GetParamF32(VehicleSetup::k_REAR_CAMBER));
    EXPECT_EQ(2200.0f, s.GetParamF32(VehicleSetup::k_REAR_BUMP));

    const VehicleDatabase::Car& caps = Db().m_cars[1];
    // The engine matches in any letter case; the first matching row wins.
    EXPECT_FLOAT_EQ(0.25f, caps.m_torqueCurve[0]);
    // Samples are divided by the engine's largest value, 40, so the first is 10 / 40 = 0.25 and
    // the third is 40 / 40 = 1.
    EXPECT_FLOAT_EQ(1.0f, caps.m_torqueCurve[2]);
    for (unsigned int d = 0; d < 4; ++d)
    {
        // The engine's peak of 40 times torque_mul of 2 gives 80 at every level, and its max_rpm
        // applies to every level too.
        EXPECT_EQ(80.0f, caps.m_fTorque[d]);
        EXPECT_EQ(7000.0f, caps.m_fMaxRpm[d]);
    }
    EXPECT_FLOAT_EQ(0.3f, caps.m_fDrag[0]);
    EXPECT_FLOAT_EQ(0.4f, caps.m_fDrag[3]);
    EXPECT_FLOAT_EQ(0.4f, caps.m_fDragXYZ[1]);
    // The dragx of 0.3 differs from the 0.4 on the next axis, so the car does not count as
    // uniform.
    EXPECT_EQ(0u, caps.m_uDragIsUniform);
    ASSERT_EQ(2u, caps.m_rallyUnlocks.GetCount());
    EXPECT_EQ(KeNameHash("a"), caps.m_rallyUnlocks[0]);
    // The list is split at the semicolon without trimming, so the space stays in the hashed name.
    // The third row writes "a;b" and gets plain "b".
    EXPECT_EQ(KeNameHash(" b"), caps.m_rallyUnlocks[1]);
    // A red of 300 keeps only its low byte: 300 - 256 = 44, which is 2C. It wraps rather than
    // stopping at 255.
    EXPECT_EQ(0xFF00002Cu, caps.m_defaultSetup.m_uColour);
    EXPECT_EQ(1.9f, caps.m_defaultSetup.GetParamF32(VehicleSetup::k_INERTIA_Y));
    // The one rear_wing column sets both the front and the rear wing.
    EXPECT_EQ(12.0f, caps.m_defaultSetup.GetParamF32(VehicleSetup::k_FRONT_WING));
    EXPECT_EQ(12.0f, caps.m_defaultSetup.GetParamF32(VehicleSetup::k_REAR_WING));
    EXPECT_EQ(120u, caps.m_uTopSpeedMph);
    EXPECT_EQ(6u, caps.m_uGearCount);
    EXPECT_EQ(1u, Db().GetTutorialCarIndex());

    // An engine of zeros gives a zero curve and no torque, never a division by 0.
    const VehicleDatabase::Car& flat = Db().m_cars[2];
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_EQ(0.0f, flat.m_torqueCurve[i]);
    EXPECT_EQ(0.0f, flat.m_fTorque[3]);
    EXPECT_EQ(KeNameHash("b"), flat.m_rallyUnlocks[1]);
}

TEST_F(VehicleDatabaseTest, MissingVehiclesTableLeavesNoCars)
{
    // Nothing is added to the pack or registered, so the names lead to no table. Null names must
    // be accepted too.
    VehicleTest::TablePack pack;
    Db().ParseFile(k_VEHICLES, k_ENGINES);
    Db().ParseFile(nullptr, nullptr);
    EXPECT_EQ(0u, Db().m_cars.GetCount());
    // Index 0 is also the answer for an unknown hash, so a caller cannot tell it from the first
    // car, and here there is no car at all. An unlock query hands the hash back unchanged.
    EXPECT_EQ(0u, Db().GetCarIndexFromHash(123));
    EXPECT_EQ(123u, Db().GetUnlockedVehicleHash(123));
    EXPECT_EQ(nullptr, Db().GetClassFromIndex(0));
    KeCoreArray<const VehicleDatabase::Car*> cars;
    KeCoreRandom random;
    Db().GetRandomCars(3, cars, random, nullptr);
    EXPECT_EQ(0u, cars.GetCount());
}

TEST_F(VehicleDatabaseTest, LookupsOfUnknownCarsAndIndices)
{
    AddCars(3);
    // Gives the last car an unlock list, which makes it the only locked one of the three.
    Db().m_cars[2].m_rallyUnlocks.Add(77);
    EXPECT_EQ(2u, Db().GetCarIndexFromHash(102));
    EXPECT_EQ(0u, Db().GetCarIndexFromHash(999));
    EXPECT_EQ(nullptr, Db().GetClassFromIndex(3));
    // A car with nothing filled in still has a class, the bottom one.
    EXPECT_STREQ("D", Db().GetClassFromIndex(2));
    EXPECT_EQ(0u, Db().GetTutorialCarIndex());
    // Without save data a car with an unlock list is not available.
    EXPECT_EQ(0u, Db().m_cars[2].GetIsUnlocked());
    // A locked car is replaced by another, here the first one with id 100, while an unlocked car
    // keeps its own hash.
    EXPECT_EQ(100u, Db().GetUnlockedVehicleHash(102));
    EXPECT_EQ(101u, Db().GetUnlockedVehicleHash(101));
}

TEST_F(VehicleDatabaseTest, RandomCarsAreTheFirstCandidatesWithOneDrawEach)
{
    AddCars(12);
    const struct
    {
        unsigned int m_wanted;
        bool m_exclude;
        unsigned int m_expected;  // cars appended = numbers drawn (when two or more)
    } k_CASES[] = {{3, true, 3}, {0, true, 0}, {1, false, 1}, {20, true, 11}, {12, false, 12}};
    // The number picked is capped by the candidates: 20 wanted from 12 cars with one excluded
    // gives 11. A single pick needs no random number.
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_wanted);
        KeCoreRandom random;
        random.init_genrand(42);
        KeCoreArray<const VehicleDatabase::Car*> cars;
        // An entry already in the array shows that picks are appended and that earlier contents
        // stay in place.
        const VehicleDatabase::Car dummy;
        cars.Add(&dummy);
        const VehicleDatabase::Car* excluded = c.m_exclude ? &Db().m_cars[1] : nullptr;
        Db().GetRandomCars(c.m_wanted, cars, random, excluded);
        ASSERT_EQ(1u + c.m_expected, cars.GetCount());
        EXPECT_EQ(&dummy, cars[0]);
        std::vector<unsigned int> ids;
        for (unsigned int i = 1; i < cars.GetCount(); ++i)
            ids.push_back(cars[i]->m_uId);
        // Sorting takes the order out of the comparison, so only the set of chosen cars matters
        // here.
        std::sort(ids.begin(), ids.end());
        std::vector<unsigned int> expected;
        // Walks the cars in database order and skips the excluded index 1. Three wanted with the
        // exclusion gives 100, 102 and 103.
        for (unsigned int i = 0; expected.size() < c.m_expected; ++i)
        {
            if (!(c.m_exclude && i == 1))
                expected.push_back(100 + i);
        }
        EXPECT_EQ(expected, ids);
        // A second generator with the same seed counts the draws. It is advanced by the expected
        // number, and the next value of both agrees only if GetRandomCars used up just as many.
        // For three cars, the fourth numbers are compared.
        KeCoreRandom reference;
        reference.init_genrand(42);
        const unsigned int draws = c.m_expected >= 2 ? c.m_expected : 0;
        for (unsigned int i = 0; i < draws; ++i)
            reference.genrand_u32();
        EXPECT_EQ(reference.genrand_u32(), random.genrand_u32());
    }
}
