/*
 * Builds car audio from a generated XML setup and small test samples on an OpenAL Soft loopback
 * device, feeds it one set of driving values per update, and reads back which streams play and at
 * what volume and pitch. The fixture opens the audio and resource managers, and its Build method
 * registers a sample pack before the audio object looks its samples up by name. Most state, such
 * as the last gear, the blow-off level and the impact wait, carries over between updates, so the
 * number and length of the updates matter. The last two tests use packs of their own to listen to
 * the turbo and the missile.
 */
#include "game/vehicle/VehicleAudio.h"

#include "engine/app/KeAudioCrossFadeStream.h"
#include "engine/app/KeAudioManager.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleComponentPack.h"
#include "game/vehicle/WeaponMissileCubicSpline.h"
#include "tests/game/vehicle/VehicleTestCar.h"
#include "tests/engine/app/KeAudioTestWav.h"
#include "tests/game/vehicle/VehicleAudioTestPack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Two layers per set (low and high revs, levels in rpm up to 7000) and one
// sample per bank; the Engine bank only when asked for.
std::string SetupXml(bool withEngineBank)
{
    std::string layers;
    for (const char* set : {"CarEngineOn", "CarEngineOff", "CarExhaustOn", "CarExhaustOff"})
    {
        // The four references are revs in rpm and the four levels are the volumes at those points.
        // The low layer fades out by 4000 rpm and the high one fades in from 3000, so the two
        // overlap in between. A layer's pitch is the revs divided by its frequency base.
        layers += std::string("<Set name=\"") + set + "\">"
                  "<sample><filename value=\"low.wav\"/><vol_ref a=\"0\" b=\"1000\" c=\"3000\" d=\"4000\"/>"
                  "<vol_lev a=\"1\" b=\"1\" c=\"0.5\" d=\"0\"/><frequency base=\"1000\"/></sample>"
                  "<sample><filename value=\"high.wav\"/><vol_ref a=\"3000\" b=\"4000\" c=\"6000\" d=\"7000\"/>"
                  "<vol_lev a=\"0\" b=\"0.5\" c=\"1\" d=\"1\"/><frequency base=\"5000\"/></sample></Set>";
    }
    std::string banks;
    for (const char* bank : {"ExhaustPop", "TransmissionWhine", "GearChangeUp", "GearChangeDown", "WipersUp",
                             "WipersDown", "BlowOffValve", "TurboSpool", "Suspension", "Engine"})
    {
        if (!withEngineBank && std::strcmp(bank, "Engine") == 0)
            continue;
        // A sample that does not load leaves its stream to the next one: the
        // wipers' bank keeps an empty stream at the end.
        const bool wipers = std::strcmp(bank, "WipersUp") == 0;
        banks += std::string("<Bank name=\"") + bank + "\">" +
                 (wipers ? "<sample><filename value=\"missing.wav\"/></sample>" : "") +
                 "<sample><filename value=\"click.wav\"/><vol_lev value=\"0.8\"/></sample></Bank>";
    }
    // VolumeExOffMul names only the exhaust's off layer, so the exhaust's on layer keeps its
    // default of 0.5.
    return "<Doc><CarAudioRoot VolumeEnMul=\"0.6\" VolumeExOffMul=\"0.3\" PopVolMul=\"nan\">" + layers + banks +
           "<Other name=\"Nothing\"/></CarAudioRoot></Doc>";
}

// Owns the managers and the current sample pack for one test. VehicleAudio objects are locals of
// the test bodies, so they are gone before TearDown releases the pack.
class VehicleAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The rate is a static and would outlive this test, which is why TearDown sets it back to
        // 0.
        KeAudioManager_Platform::ms_uLoopbackRateHz = 22050;
        KeAudioManager::Open();
        // A resource manager that is already open is used as it is. The flag makes TearDown close
        // only one that this fixture opened.
        if (!g_pKeResourceManager)
        {
            KeResourceManager::Open(KeResourceManagerParams());
            m_openedResources = true;
        }
        // Skipping in SetUp leaves out the test body, but GoogleTest still calls TearDown, so the
        // managers are closed on this path too.
        if (!g_pKeAudioManager || !g_pKeAudioManager->m_platform.m_uLoopback)
            GTEST_SKIP() << "OpenAL Soft loopback device not available";
    }
    void TearDown() override
    {
        // The pack is registered with the resource manager, so it has to go before that manager is
        // closed. It is null here if the test never called Build.
        m_pack.reset();
        if (m_openedResources)
            KeResourceManager::Close();
        KeAudioManager::Close();
        KeAudioManager_Platform::ms_uLoopbackRateHz = 0;
    }

    // A car audio "car" over the packs, enabled, engine running.
    void Build(VehicleAudio& audio, unsigned int reduced, bool withEngineBank = true)
    {
        // A second Build in the same test replaces the first pack. The tests that do this make no
        // further calls on their first VehicleAudio.
        m_pack.reset(new AudioPack());
        m_pack->Add("car.binary.audiosetup.xml", SetupXml(withEngineBank));
        for (const char* name : {"car.binary.low.wav", "car.binary.high.wav", "car.binary.click.wav",
                                 "car.binary.skid0.wav", "car.binary.skid1.wav", "car.binary.roll0.wav",
                                 "car.binary.roll1.wav"})
            m_pack->AddWav(name);
        m_pack->AddGeneric();
        ASSERT_TRUE(m_pack->Register());
        audio.Create("car", reduced);
        // The lookup takes the hash of the type name as well as that of the resource name, so a
        // match is a KeResourceBinary and the cast holds.
        const auto find = [](const char* name) {
            return static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
                KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)));
        };
        // The null samples still take up streams: a full car's skid bank counts 4 although only
        // two samples are given. A reduced car ends up with none, even though these calls are made
        // for it too.
        audio.CreateSkid(find("car.binary.skid0.wav"), find("car.binary.skid1.wav"), nullptr, nullptr);
        audio.CreateIdle(find("car.binary.roll0.wav"), find("car.binary.roll1.wav"), nullptr, nullptr);
        audio.SetEnabled(1);
    }

    // Revs are a share of the 7000 rpm reference scale, so 0.5 means 3500 rpm. The gear stays at
    // 2, so that repeated updates don't set off a gear change sound.
    static VehicleAudioUpdateParams Cruise(float revs, float throttle)
    {
        VehicleAudioUpdateParams p;
        p.m_fEngineSpeedRatio = revs;
        p.m_fThrottle = throttle;
        p.m_iGear = 2;
        return p;
    }

    std::unique_ptr<AudioPack> m_pack;
    bool m_openedResources = false;
};
}  // namespace

TEST_F(VehicleAudioTest, SetupBuildsLayersBanksAndTuning)
{
    VehicleAudio audio;
    Build(audio, 0);
    // The scale is the highest reference in the setup, the 7000 at the end of the high layers.
    EXPECT_FLOAT_EQ(7000.0f, audio.GetReferenceScale());
    for (unsigned int set = 0; set < VehicleAudio::LAYERS_COUNT; ++set)
        EXPECT_EQ(2u, audio.GetLayers(set).GetCount()) << set;
    EXPECT_EQ(1u, audio.GetBank(VehicleAudio::BANK_GEAR_UP).GetCount());
    KeAudioGroup& wipers = audio.GetBank(VehicleAudio::BANK_WIPERS_UP);
    // No pack holds missing.wav, so click.wav moves up into stream 0 with its 0.8, and stream 1
    // stays empty at the default volume of 1.
    ASSERT_EQ(2u, wipers.GetCount());
    EXPECT_FLOAT_EQ(0.8f, wipers.GetStream(0)->m_fVolume);
    EXPECT_FLOAT_EQ(1.0f, wipers.GetStream(1)->m_fVolume);
    EXPECT_EQ(4u, audio.GetBank(VehicleAudio::BANK_COLLISION).GetCount());
    EXPECT_EQ(4u, audio.GetBank(VehicleAudio::BANK_SKID).GetCount());
    // "VolumeEnMul" sets both engine layers; the "Off" attribute wins over
    // the shared one; a value that is not a number is ignored.
    EXPECT_FLOAT_EQ(0.6f, audio.m_fEngineOnVolume);
    EXPECT_FLOAT_EQ(0.6f, audio.m_fEngineOffVolume);
    EXPECT_FLOAT_EQ(0.5f, audio.m_fExhaustOnVolume);
    EXPECT_FLOAT_EQ(0.3f, audio.m_fExhaustOffVolume);
    EXPECT_FLOAT_EQ(1.5f, audio.m_fPopVolume);
}

TEST_F(VehicleAudioTest, RevSweepRaisesTheEnginePitch)
{
    VehicleAudio audio;
    Build(audio, 0);
    float previous = 0.0f;
    for (float revs = 0.1f; revs <= 1.0f; revs += 0.1f)
    {
        SCOPED_TRACE(revs);
        audio.Update(1.0f / 60.0f, Cruise(revs, 1.0f));
        // The pitch follows the revs even where the layer's own level is 0: at 0.1 the engine
        // turns at 700 rpm, far below the layer's start at 3000, and the pitch is 700 / 5000 =
        // 0.14.
        KeAudioCrossFadeStream& high = *audio.GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetLayer(1);
        EXPECT_GT(high.m_fPitch, previous);
        EXPECT_FLOAT_EQ(revs * 7000.0f / 5000.0f, high.m_fPitch);
        previous = high.m_fPitch;
    }
    // At the top only the high layer is heard.
    EXPECT_FALSE(audio.GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetLayer(0)->m_pStream->GetIsPlaying());
    EXPECT_TRUE(audio.GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetLayer(1)->m_pStream->GetIsPlaying());
}

TEST_F(VehicleAudioTest, ReducedCarPlaysOnlyEngineOnLayers)
{
    VehicleAudio audio;
    Build(audio, 1);
    // The setup describes all four layer sets, so these zeros come from the reduced flag and not
    // from missing data.
    EXPECT_EQ(0u, audio.GetLayers(VehicleAudio::LAYERS_ENGINE_OFF).GetCount());
    EXPECT_EQ(0u, audio.GetLayers(VehicleAudio::LAYERS_EXHAUST_ON).GetCount());
    EXPECT_EQ(0u, audio.GetBank(VehicleAudio::BANK_COLLISION).GetCount());
    EXPECT_EQ(0u, audio.GetBank(VehicleAudio::BANK_SKID).GetCount());
    // Low revs, where the low layer's ramp is at 1: the layer volume is the car's.
    const struct
    {
        float throttle, volume;
    } cases[] = {{1.0f, 0.75f * 0.6f}, {0.0f, 0.75f * 0.6f * 0.5f}, {0.5f, 0.75f * 0.6f * 0.75f}};
    // The 0.6 is VolumeEnMul from the setup. The last factor goes from 0.5 with the throttle
    // closed to 1 with it fully open, so half throttle gives 0.75 * 0.6 * 0.75 = 0.3375.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.throttle);
        audio.Update(1.0f / 60.0f, Cruise(0.05f, c.throttle));
        KeAudioCrossFadeStream& low = *audio.GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetLayer(0);
        EXPECT_FLOAT_EQ(c.volume, low.m_fVolume);
        EXPECT_TRUE(low.m_pStream->GetIsPlaying());
    }
}

TEST_F(VehicleAudioTest, ShiftsThroughNeutralPlayGearChangeUp)
{
    VehicleAudio audio;
    Build(audio, 0);
    const struct
    {
        int from, to;
        unsigned int bank;
    } cases[] = {{1, 2, VehicleAudio::BANK_GEAR_UP},   {3, 2, VehicleAudio::BANK_GEAR_DOWN},
                 {0, 1, VehicleAudio::BANK_GEAR_UP},   {2, 0, VehicleAudio::BANK_GEAR_UP},
                 {0, -1, VehicleAudio::BANK_GEAR_UP},  {-1, 0, VehicleAudio::BANK_GEAR_UP}};
    // Only a drop between two forward gears plays the down sound. A change into or out of neutral
    // plays the up sound in either direction, reverse included.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        VehicleAudioUpdateParams p = Cruise(0.2f, 0.0f);
        p.m_iGear = c.from;
        // Reset makes the starting gear the last known one, so the update below sees exactly one
        // change. Both banks are then stopped so that a sound from the previous row can't be
        // mistaken for this one.
        audio.Reset(p);
        audio.GetBank(VehicleAudio::BANK_GEAR_UP).StopAll();
        audio.GetBank(VehicleAudio::BANK_GEAR_DOWN).StopAll();
        p.m_iGear = c.to;
        audio.Update(1.0f / 60.0f, p);
        const unsigned int other =
            c.bank == VehicleAudio::BANK_GEAR_UP ? VehicleAudio::BANK_GEAR_DOWN : VehicleAudio::BANK_GEAR_UP;
        EXPECT_TRUE(audio.GetBank(c.bank).GetAnyPlaying());
        EXPECT_FALSE(audio.GetBank(other).GetAnyPlaying());
    }
}

TEST_F(VehicleAudioTest, BlowOffFollowsALiftAtHighRevs)
{
    VehicleAudio audio;
    Build(audio, 0);
    // Steps of 1 ms are needed to time the 0.015 s delay after the lift to within 1.5 ms.
    const float dt = 0.001f;
    // The level builds at 1 per second with full throttle above 2250 rpm.
    for (unsigned int i = 0; i < 1100; ++i)
        audio.Update(dt, Cruise(0.5f, 1.0f));
    // 1100 steps are 1.1 s at 1 per second, so the level must stop at 1 rather than run past it.
    ASSERT_FLOAT_EQ(1.0f, audio.GetBlowOffLevel());
    EXPECT_TRUE(audio.GetBank(VehicleAudio::BANK_SPOOL).GetStream(0)->GetIsPlaying());
    float lifted = 0.0f;
    while (!audio.GetBank(VehicleAudio::BANK_BLOW_OFF).GetAnyPlaying() && lifted < 1.0f)
    {
        audio.Update(dt, Cruise(0.5f, 0.0f));
        lifted += dt;
    }
    EXPECT_NEAR(0.015f, lifted, 0.0015f);
    // The level is spent in the same update that starts the blow-off sound. The spool is checked
    // one update later.
    EXPECT_EQ(0.0f, audio.GetBlowOffLevel());
    audio.Update(dt, Cruise(0.5f, 0.0f));
    EXPECT_FALSE(audio.GetBank(VehicleAudio::BANK_SPOOL).GetStream(0)->GetIsPlaying());

    // Below 2250 rpm the level never builds.
    VehicleAudio low;
    Build(low, 0);
    // 0.3 of 7000 is 2100 rpm, just under the limit.
    for (unsigned int i = 0; i < 1100; ++i)
        low.Update(dt, Cruise(0.3f, 1.0f));
    EXPECT_EQ(0.0f, low.GetBlowOffLevel());
}

TEST_F(VehicleAudioTest, ImpactsWithinATenthOfASecondAreSilent)
{
    VehicleAudio audio;
    Build(audio, 0);
    KeAudioGroup& bank = audio.GetBank(VehicleAudio::BANK_COLLISION);
    KeAudioGroup& metal = audio.GetBank(VehicleAudio::BANK_COLLISION_METAL);
    VehicleAudioUpdateParams hit = Cruise(0.2f, 0.5f);
    hit.m_fImpact = 0.5f;
    audio.Update(1.0f / 60.0f, hit);
    EXPECT_TRUE(bank.GetAnyPlaying());
    bank.StopAll();
    // These five hits come up to 5/60 = 0.083 s after the first one, inside the wait.
    for (unsigned int i = 0; i < 5; ++i)
        audio.Update(1.0f / 60.0f, hit);
    EXPECT_FALSE(bank.GetAnyPlaying()) << "within 0.1 s";
    audio.Update(1.0f / 60.0f, Cruise(0.2f, 0.5f));
    // This hit is 7/60 = 0.117 s after the one that was heard but only 2/60 s after the last
    // silent one. It plays, so hits swallowed by the wait do not restart it.
    audio.Update(1.0f / 60.0f, hit);
    EXPECT_TRUE(bank.GetAnyPlaying()) << "after 0.1 s";

    // A metal impact while the metal sample plays is silent and still restarts the wait.
    for (unsigned int i = 0; i < 7; ++i)
        audio.Update(1.0f / 60.0f, Cruise(0.2f, 0.5f));
    // Material 10 sends the impact to the metal bank.
    hit.m_uImpactMaterial = 10;
    audio.Update(1.0f / 60.0f, hit);
    ASSERT_TRUE(metal.GetAnyPlaying());
    EXPECT_NEAR(0.9f, metal.GetStream(0)->m_fGroupVolume, 1e-6f);
    for (unsigned int i = 0; i < 7; ++i)
        audio.Update(1.0f / 60.0f, Cruise(0.2f, 0.5f));
    // The ordinary bank is emptied so that anything found playing in it at the end must come from
    // the last hit, one update after the metal one.
    bank.StopAll();
    hit.m_uImpactMaterial = 10;
    audio.Update(1.0f / 60.0f, hit);   // metal still playing: nothing, timer restarts
    hit.m_uImpactMaterial = 0;
    audio.Update(1.0f / 60.0f, hit);
    EXPECT_FALSE(bank.GetAnyPlaying());
}

TEST_F(VehicleAudioTest, SurfaceFourPausesSkidsAndStopsRolling)
{
    VehicleAudio audio;
    Build(audio, 0);
    VehicleAudioUpdateParams p = Cruise(0.4f, 1.0f);
    p.m_fSkid = 1.0f;
    p.m_fRolling = 0.8f;
    p.m_uSurface = 1;
    // 15 updates make 0.25 s, which at 2 per second brings the skid to 0.5, still short of its
    // target of 1.
    for (unsigned int i = 0; i < 15; ++i)
        audio.Update(1.0f / 60.0f, p);
    KeAudioGroup& skid = audio.GetBank(VehicleAudio::BANK_SKID);
    KeAudioGroup& rolling = audio.GetBank(VehicleAudio::BANK_ROLLING);
    // The surface number picks the stream, here 1 in both banks.
    EXPECT_TRUE(skid.GetStream(1)->GetIsPlaying());
    EXPECT_FALSE(skid.GetStream(0)->GetIsPlaying());
    EXPECT_TRUE(rolling.GetStream(1)->GetIsPlaying());
    EXPECT_NEAR(0.8f * 0.55f, rolling.GetStream(1)->m_fGroupVolume, 1e-6f);
    EXPECT_NEAR(0.5f, skid.GetStream(1)->m_fGroupVolume, 1e-5f) << "the skid rises at 2 per second";

    p.m_uSurface = 4;
    // One update is enough to silence both banks; neither fades out.
    audio.Update(1.0f / 60.0f, p);
    EXPECT_FALSE(skid.GetAnyPlaying());
    EXPECT_FALSE(rolling.GetAnyPlaying());
}

TEST_F(VehicleAudioTest, EngineStartsAtOnceWithoutStartUpSamples)
{
    VehicleAudio with;
    Build(with, 0, true);
    // Banks are switched on by the first update after SetEnabled.
    with.Update(1.0f / 60.0f, Cruise(0.0f, 0.0f));
    // The result tells the cases apart: 0.6 with the start-up samples, 0 when the engine already
    // runs, and a tiny value above 0 when there is nothing to play.
    EXPECT_FLOAT_EQ(0.6f, with.StartEngine());
    EXPECT_TRUE(with.GetBank(VehicleAudio::BANK_ENGINE).GetAnyPlaying());
    // A running engine is not started again (the countdown and the race
    // pacing both start it at the line); once stopped, it starts again.
    EXPECT_FLOAT_EQ(0.0f, with.StartEngine());
    with.StopEngine();
    EXPECT_FLOAT_EQ(0.6f, with.StartEngine());
    VehicleAudio without;
    Build(without, 0, false);
    EXPECT_FLOAT_EQ(0.00001f, without.StartEngine());
}

TEST_F(VehicleAudioTest, MissingOrBrokenSetupIsSilent)
{
    // The three texts are an empty setup, one cut off inside an element, and a well-formed one
    // without a CarAudioRoot.
    for (const char* xml : {"", "<CarAudioRoot><Set name=\"CarEngineOn\"><sample>", "<Doc><Other/></Doc>"})
    {
        SCOPED_TRACE(xml);
        AudioPack pack;
        pack.Add("broken.binary.audiosetup.xml", xml);
        ASSERT_TRUE(pack.Register());
        // Declared after the pack, so it is destroyed first, while its resources are still
        // registered.
        VehicleAudio audio;
        audio.Create("broken", 0);
        audio.SetEnabled(1);
        audio.Update(1.0f / 60.0f, Cruise(0.5f, 1.0f));
        EXPECT_EQ(0u, audio.GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetCount());
        EXPECT_FLOAT_EQ(0.00001f, audio.StartEngine());
    }
    VehicleAudio none;
    // No setup is registered under this name, so the update below runs with a reference scale of
    // 0.
    none.Create("nosuchcar", 0);
    none.SetEnabled(1);
    none.Update(1.0f / 60.0f, Cruise(0.5f, 1.0f));
    EXPECT_EQ(0.0f, none.GetReferenceScale());
}

TEST_F(VehicleAudioTest, TurboLoopPlaysWhileTheBoostRuns)
{
    // The samples are registered before the vehicle is created, and the pack, declared first,
    // outlives it.
    AudioPack pack;
    for (const char* name : {"generic.binary.turbo_start.wav", "generic.binary.turbo_active.wav",
                             "generic.binary.turbo_stop.wav"})
        pack.AddWav(name);
    ASSERT_TRUE(pack.Register());
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(400.0f, 20.0f));
    const VehicleDatabase::Car record = VehicleTest::MakeCar();
    Vehicle vehicle;
    ASSERT_EQ(1u, vehicle.Create(record, scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))));
    VehicleTurbo& turbo = vehicle.GetComponents()->m_turbo;
    EXPECT_EQ(3u, turbo.GetActiveLoop().m_uChannel);
    EXPECT_FALSE(turbo.GetActiveLoop().GetIsPlaying());
    turbo.AddTurbo();
    EXPECT_TRUE(turbo.GetActiveLoop().GetIsPlaying());
    EXPECT_FLOAT_EQ(VehicleTurbo::GetFrequencyMul(1), turbo.GetActiveLoop().m_params.m_fPitch);
    VehicleTest::Drive(vehicle, 1.0f);
    unsigned int steps = 0;
    // The limit of 600 steps ends the loop if the boost never runs out.
    while (turbo.GetLevel() > 0 && steps < 600)
    {
        scene.Step(1);
        ++steps;
    }
    // The boost lasts 3.75 s, or 225 steps at 60 per second, give or take 2.
    EXPECT_NEAR(3.75f * 60.0f, float(steps), 2.0f);
    EXPECT_FALSE(turbo.GetActiveLoop().GetIsPlaying());
    EXPECT_TRUE(turbo.GetStopSound().GetIsPlaying());
}

TEST_F(VehicleAudioTest, MissileIsHeardInFlightAndExploding)
{
    AudioPack pack;
    pack.AddWav("airstrike.binary.missile.wav");
    pack.AddWav("airstrike.binary.explosion.wav");
    ASSERT_TRUE(pack.Register());
    WeaponMissileCubicSpline missile;
    missile.Init(nullptr);
    missile.Fire(KeVector4(0, 30, 0, 1), KeVector4(0, 0, 40, 1), KeVector4(0, 0, 1, 0), 20.0f, 0.5f, 0.0f, 0.0f, 0.0f);
    // The loop ends as soon as the flight does, so both sounds are checked right at the explosion.
    // The flight sound is still playing at that point.
    for (unsigned int i = 0; i < 40 && missile.GetFlying(); ++i)
        missile.Update(1.0f / 60.0f);
    EXPECT_FALSE(missile.GetFlying());
    EXPECT_TRUE(missile.GetMissileSound().GetAnyPlaying());
    EXPECT_TRUE(missile.GetExplosionSound().GetAnyPlaying());
    missile.Destroy();
}
