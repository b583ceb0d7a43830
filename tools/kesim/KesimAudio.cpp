// kesim audio: a car of the car table driven along a generated stage by the
// AI with its sounds made through OpenAL Soft's loopback device, so the mix
// is rendered step by step and can be written to a WAV file and listened to.
// Prints a line per second (engine level, gear, throttle, the engine layers'
// pitch, skid) and counts the samples each bank played. Exit code 1 when the
// car table, the packs or the stage cannot be loaded.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/app/KeAudioCrossFadeStream.h"
#include "engine/app/KeAudioLoopbackCapture.h"
#include "engine/app/KeAudioManager.h"
#include "engine/app/KeAudioStream.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleRace.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tools/kesim/KesimCarTable.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
// Renders the sound of one AI-driven car offline and reports on it. After the car table and two
// sound packs are loaded, the audio manager is opened and the loopback capture attached; the
// stage, the car and its audio services follow. A step moves the car, passes its state to the
// sounds, updates the audio manager and captures that step's samples, which feed the per-second
// level and the optional WAV file. The car and stage are destroyed before the audio manager closes
// and the table is unloaded.
const unsigned int k_RATE = 22050;

void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim audio [--car N] [--seed N] [--length M] [--seconds S] [--surface N] [--wav FILE]\n"
                 "                   [--data DIR]\n"
                 "  --car N      car index in the car table (default 0)\n"
                 "  --seed N     stage seed (default 1)\n"
                 "  --length M   metres from start to finish, 200..20000 (default 1500)\n"
                 "  --seconds S  seconds driven, 1..600 (default 40)\n"
                 "  --surface N  the surface sound set heard, 0..4 (default 0; the test stage has no surfaces)\n"
                 "  --wav FILE   writes the mix (16-bit stereo, 22050 Hz)\n"
                 "  --data DIR   folder holding data/ (default: the build folder that holds kesim)\n");
}

bool LoadPack(const std::string& name)
{
    const KeStringT<char> pack(name.c_str());
    g_pKeResourceManager->LoadResource(pack);
    // Loading advances through Update, so it is pumped here until the pack leaves the loading
    // state. The limit on the passes turns a load that never completes into an error instead of a
    // hang; the test below treats "still loading" as failure.
    for (unsigned int i = 0; i < 1000000 && g_pKeResourceManager->IsLoading(pack); ++i)
        g_pKeResourceManager->Update();
    if (g_pKeResourceManager->IsFailed(pack) || g_pKeResourceManager->IsLoading(pack))
    {
        const char* reason = g_pKeResourceManager->GetLoadError(pack);
        std::fprintf(stderr, "kesim audio: %s did not load: %s\n", name.c_str(), reason ? reason : "still loading");
        return false;
    }
    return true;
}

const KeResourceBinary* FindBinary(const char* name)
{
    // The lookup asks for the type as well as the name, which is what justifies the static_cast.
    // The caller gets a plain pointer into the resource database and must not free it.
    return static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)));
}

}  // namespace

int KesimAudioRun(int argc, char** argv)
{
    KesimCarTable::StageOptions options;
    unsigned long seconds = 40, surface = 0;
    std::string wavPath;
    for (int i = 0; i < argc; ++i)
    {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)
        {
            PrintHelp(stdout);
            return 0;
        }
        const bool hasValue = i + 1 < argc;
        bool ok = hasValue;
        // Options shared with other stage commands are tried first; that call can move i past a
        // value and sets ok itself. The branches below run when it does not recognise the option,
        // and whatever they do not match is an error.
        if (!KesimCarTable::ParseStageOption(argc, argv, i, options, ok))
        {
            if (std::strcmp(a, "--seconds") == 0 && hasValue)
                ok = KesimCarTable::ParseUnsigned(argv[++i], 1, 600, seconds);
            else if (std::strcmp(a, "--surface") == 0 && hasValue)
                ok = KesimCarTable::ParseUnsigned(argv[++i], 0, 4, surface);
            else if (std::strcmp(a, "--wav") == 0 && hasValue)
                wavPath = argv[++i];
            else
                ok = false;
        }
        if (!ok)
        {
            std::fprintf(stderr, "kesim audio: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    const unsigned long carIndex = options.m_car, seed = options.m_seed, length = options.m_length;
    if (!KesimCarTable::LoadCar(options, "kesim audio"))
        return 1;
    const VehicleDatabase& db = *g_pVehicleDatabase;
    const VehicleDatabase::Car& record = db.m_cars[unsigned(carIndex)];
    KeStringT<char> audioName;
    record.m_audioSetupName.GetFilenameNoExt(audioName);
    const std::string audio = audioName.GetText() ? audioName.GetText() : "";
    // The setup's file name without its extension serves as both folder and pack name: a setup
    // called abc loads data/abc/abc.res. The generic pack is loaded first, and if it fails the
    // second is not tried.
    if (!LoadPack("data/audio/generic.res") || !LoadPack("data/" + audio + "/" + audio + ".res"))
    {
        KesimCarTable::Unload();
        return 1;
    }

    KeAudioLoopbackCapture capture(k_RATE);
    KeAudioManager::Open();
    // Comes after the audio manager is opened. Failure is only a warning, so the drive and its
    // trace still run where there is no loopback device.
    if (!capture.Attach())
        std::fprintf(stderr, "kesim audio: no OpenAL Soft loopback device; the run is silent\n");
    int result = 0;
    {
        const float start = VehicleRace::k_START_DISTANCE;
        VehicleTestStage stage;
        Vehicle vehicle;
        // Evaluated left to right: the car needs the stage's world and a place on it, 10 m before
        // the start, and the services need a created car. The else branch can therefore
        // dereference GetServices.
        if (!stage.Create(VehicleTestStage::FixedStage(unsigned(seed), float(length), start)) ||
            !vehicle.Create(record, stage.GetWorld(), stage.GetTransformAtDistance(start - 10.0f, 1.0f, 0.0f)) ||
            !vehicle.CreateServices(1))
        {
            std::fprintf(stderr, "kesim audio: the stage or the car could not be built\n");
            result = 1;
        }
        else
        {
            VehicleServiceSet& services = *vehicle.GetServices();
            const KeResourceBinary* skid[4] = {FindBinary("skid_tarmac.wav"), FindBinary("skid_gravel.wav"),
                                               FindBinary("skid_mud.wav"), FindBinary("skid_snow.wav")};
            // Same slot order as the skid table; mud and snow have no rolling sound here and stay
            // null.
            const KeResourceBinary* rolling[4] = {FindBinary("roll_tarmac.wav"), FindBinary("roll_gravel.wav"),
                                                  nullptr, nullptr};
            services.CreateAudio(audio.c_str(), skid, rolling);
            services.m_uAudioSurfaceOverride = unsigned(surface);
            // Valid only after CreateAudio, which is why the reference is taken here and not
            // earlier.
            VehicleAudio& sound = *services.GetAudio();
            // The banks switch on with the first frame; the start-up plays after it.
            vehicle.UpdateServices(VehicleTestStage::k_STEP);
            const float delay = sound.StartEngine();
            std::printf("car \"%s\", audio \"%s\": %u engine-on layers, reference level %.0f, start-up %.5f s\n",
                        record.m_displayName.GetText(), audio.c_str(),
                        sound.GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetCount(), sound.GetReferenceScale(), delay);
            vehicle.SetTrack(&stage.GetSpline());
            vehicle.GetController().SetType(VehicleController::TYPE_AI);
            vehicle.GetStats().m_bStatsActive = 1;
            Vehicle* cars[1] = {&vehicle};
            // A reference, not a copy: the samples grow with each capture, so size() has to be
            // read afresh and no iterator kept across steps.
            const std::vector<short>& mix = capture.GetSamples();
            unsigned int plays[VehicleAudio::BANK_COUNT] = {};
            unsigned int wasPlaying[VehicleAudio::BANK_COUNT] = {};
            const unsigned int steps = unsigned(seconds) * 60u;
            // Counts from 1, so the first trace line falls at step 60, after one full second of
            // sound has been made.
            for (unsigned int step = 1; step <= steps; ++step)
            {
                // Order matters: the car moves, its services read the new state, the manager
                // updates the sounds, and the capture then renders them. Capturing earlier would
                // put the mix one step behind the trace.
                stage.Step(cars, 1);
                vehicle.UpdateServices(VehicleTestStage::k_STEP);
                g_pKeAudioManager->Update(VehicleTestStage::k_STEP);
                // This step's share of samples (367 or 368 at 22050 Hz).
                capture.Capture(VehicleTestStage::k_STEP);
                for (unsigned int b = 0; b < VehicleAudio::BANK_COUNT; ++b)
                {
                    const unsigned int now = sound.GetBank(b).GetAnyPlaying();
                    // Counts changes from silent to playing, looked at once per step. A sound that
                    // restarts within a step, or a second one that overlaps the first in the same
                    // bank, adds nothing.
                    plays[b] += now && !wasPlaying[b] ? 1u : 0u;
                    wasPlaying[b] = now;
                }
                if (step % 60 == 0)
                {
                    const VehicleAudioUpdateParams& p = services.GetAudioParams();
                    KeAudioCrossFade& on = sound.GetLayers(VehicleAudio::LAYERS_ENGINE_ON);
                    double sum = 0.0;
                    // Covers the last second: 22050 frames of two channels, or 44100 values, the
                    // same number the mean is divided by. With fewer samples than that the
                    // unsigned subtraction wraps to a huge index, the loop does not run and the
                    // level prints as 0.
                    for (size_t i = mix.size() - k_RATE * 2; i < mix.size(); ++i)
                        sum += double(mix[i]) * double(mix[i]);
                    std::printf("%4u s  level %5.0f  gear %d  throttle %.2f  pitch", step / 60,
                                p.m_fEngineSpeedRatio * sound.GetReferenceScale(), p.m_iGear, p.m_fThrottle);
                    // One pitch per engine-on layer, with a star behind those whose stream is
                    // playing at this moment.
                    for (unsigned int l = 0; l < on.GetCount(); ++l)
                        std::printf(" %.2f%s", on.GetLayer(l)->m_fPitch, on.GetLayer(l)->m_pStream->GetIsPlaying() ? "*" : "");
                    std::printf("  skid %.2f  rms %5.0f\n", p.m_fSkid, std::sqrt(sum / double(k_RATE * 2)));
                }
            }
            // Listed in the order of the bank indexes. Too many names would not compile, but too
            // few would leave null pointers for the printf below, so a new bank needs its name
            // here.
            static const char* const k_BANKS[VehicleAudio::BANK_COUNT] = {
                "whine", "pop", "gear up", "gear down", "wipers up", "wipers down", "blow-off",
                "spool", "skid", "rolling", "suspension", "engine", "collision", "metal"};
            std::printf("bank starts:");
            for (unsigned int b = 0; b < VehicleAudio::BANK_COUNT; ++b)
                std::printf(" %s %u%s", k_BANKS[b], plays[b], b + 1 < VehicleAudio::BANK_COUNT ? "," : "\n");
            if (!wavPath.empty())
            {
                if (capture.WriteWav(wavPath.c_str()))
                    std::printf("wrote %s: %.1f s\n", wavPath.c_str(), double(mix.size() / 2) / k_RATE);
                else
                {
                    // Sets the exit code without returning, so that the car, the stage and the
                    // audio are still torn down in order.
                    std::fprintf(stderr, "kesim audio: cannot write %s\n", wavPath.c_str());
                    result = 1;
                }
            }
        }
    }
    KeAudioManager::Close();
    KesimCarTable::Unload();
    return result;
}
