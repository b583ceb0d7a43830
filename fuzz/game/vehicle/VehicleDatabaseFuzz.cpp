// Feeds outside bytes to the car database and the AI driver list as a pack of
// compiled tables, runs the lookups on what they read, then makes each of the
// first cars into a physics car on flat ground and drives it for a moment: a
// record that cannot make a car must be refused, never crash or hang.
#include "engine/core/KeCoreRandom.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "fuzz/game/track/TrackFuzzPack.h"
#include "game/vehicle/AIDriverManager.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    TrackFuzz::OpenOnce();
    TrackFuzz::Pack pack(data, size);
    VehicleDatabase::Open();
    VehicleDatabase& db = *g_pVehicleDatabase;
    db.ParseFile("database.excel.vehicles.xls", "database.excel.engines.xls");
    AIDriverManager::Open();
    g_pAIDriverManager->m_drivers.RemoveAll();
    g_pAIDriverManager->ParseFile("database.excel.aidrivers.xls");

    volatile unsigned int sink = g_pAIDriverManager->m_drivers.GetCount();
    const unsigned int count = db.m_cars.GetCount();
    for (unsigned int i = 0; i <= count; ++i)
    {
        const char* letter = db.GetClassFromIndex(i);
        sink = sink + (letter ? unsigned(letter[0]) : 0u);
    }
    sink = sink + db.GetTutorialCarIndex() + db.GetUnlockedVehicleHash(0x1234u);
    KeCoreRandom random;
    random.init_genrand(7);
    KeCoreArray<const VehicleDatabase::Car*> opponents;
    db.GetRandomCars(3, opponents, random, count ? &db.m_cars[0] : nullptr);
    sink = sink + opponents.GetCount();

    KeCarTestScene scene;
    if (count && scene.Create(200.0f, 20.0f))
    {
        for (unsigned int i = 0; i < count && i < 3; ++i)
        {
            Vehicle vehicle;
            if (!vehicle.Create(db.m_cars[i], scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))))
                continue;
            for (unsigned int d = 0; d < 4; ++d)
                sink = sink + vehicle.SetupCarDifficulty(d);
            vehicle.GetCar()->m_throttleInput = 1.0f;
            scene.Step(10);
            sink = sink + unsigned(vehicle.GetTopSpeedMPH() > 0.0f);
        }
    }
    VehicleDatabase::Close();
    return 0;
}
