#include "game/flow/RaceReport.h"

#include "game/flow/World.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleServiceSet.h"

#include <cstdarg>
#include <string>

namespace
{
std::string Text(const KeStringT<char>& text)
{
    return text.GetText() ? std::string(text.GetText(), text.GetLength()) : std::string();
}
}  // namespace

FILE* RaceReport::ms_pOutput = nullptr;
unsigned int RaceReport::ms_uFrame = 0;

void RaceReport::Print(const char* format, ...)
{
    if (!ms_pOutput)
        return;
    std::fprintf(ms_pOutput, "frame %u: ", ms_uFrame);
    va_list args;
    va_start(args, format);
    std::vfprintf(ms_pOutput, format, args);
    va_end(args);
    std::fputc('\n', ms_pOutput);
}

void RaceReport::Reset()
{
    m_uCallsReported = 0;
    m_uProgressLines = 0;
    m_uReportStarted = 0;
    for (unsigned int i = 0; i < VehicleAudio::BANK_COUNT; ++i)
        m_uSoundStarts[i] = m_uSoundBase[i] = 0;
}

void RaceReport::OnRaceBuilt(const World& world)
{
    if (!ms_pOutput)
        return;
    const Vehicle* player = world.GetPlayer();
    const VehicleDatabase::Car* car = player ? player->GetCarRecord() : nullptr;
    const TrackDatabase::Stage* stage = world.GetStage();
    Print("stage \"%s\", %.0f m, %u cars; car \"%s\"", stage && stage->m_name.GetText() ? stage->m_name.GetText() : "",
          world.GetFinishLineDistance() - world.GetStartLineDistance(), world.GetCarCount(),
          car && car->m_displayName.GetText() ? car->m_displayName.GetText() : "(none)");
    VehicleServiceSet* services = player ? player->GetServices() : nullptr;
    if (VehicleAudio* audio = services ? services->GetAudio() : nullptr)
    {
        unsigned int lines = 0;
        if (const ServiceCoDriver* coDriver = services->GetCoDriver())
        {
            for (uint32_t type = 0; type < ServiceCoDriver::NONE; ++type)
                lines += coDriver->GetVoice(type).GetCount();
        }
        Print("car sound: %u engine layers, %u shift samples, %u surface loops; co-driver lines: %u",
              audio->GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetCount() +
                  audio->GetLayers(VehicleAudio::LAYERS_ENGINE_OFF).GetCount(),
              audio->GetBank(VehicleAudio::BANK_GEAR_UP).GetCount() + audio->GetBank(VehicleAudio::BANK_GEAR_DOWN).GetCount(),
              audio->GetBank(VehicleAudio::BANK_SKID).GetCount() + audio->GetBank(VehicleAudio::BANK_ROLLING).GetCount(),
              lines);
    }
    const VehicleGhost& playback = world.GetGhost();
    const GameSaveDataGhost& ghost = playback.GetGhostData();
    if (!ghost.m_frames.empty() && playback.m_bEnabled)
    {
        const VehicleDatabase::Car* ghostCar = playback.GetLoadingCar() ? playback.GetLoadingCar() : playback.GetLoadedCar();
        // A downloaded ghost names the friend who drove it; our own has no owner.
        const ProfileId& owner = playback.GetOwner();
        std::string whose = "our own";
        if (owner.IsSet())
        {
            GameSaveData* save = CurrentSaveData();
            const Profile* profile = save ? save->GetProfiles()->GetProfile(owner) : nullptr;
            whose = std::string("owner ") + Text(owner.m_pType->GetName()) + " " + Text(owner.m_id) + " \"" +
                    (profile ? Text(profile->m_name) : "?") + "\"";
        }
        Print("ghost to race: %zu frames, %.2f s, car \"%s\", %s", ghost.m_frames.size(), ghost.m_fTimes[0],
              ghostCar && ghostCar->m_displayName.GetText() ? ghostCar->m_displayName.GetText() : "(none)",
              whose.c_str());
    }
}

void RaceReport::OnFrame(const World& world)
{
    const Vehicle* player = world.GetPlayer();
    if (!ms_pOutput || !player)
        return;
    VehicleServiceSet* services = player->GetServices();
    if (const ServiceCoDriver* coDriver = services ? services->GetCoDriver() : nullptr)
    {
        const std::vector<ServiceCoDriver::eMessageType>& spoken = coDriver->GetSpoken();
        if (spoken.size() < m_uCallsReported)
            m_uCallsReported = 0;
        for (; m_uCallsReported < spoken.size(); ++m_uCallsReported)
            Print("co-driver: %s", ServiceCoDriver::GetMessageName(spoken[m_uCallsReported]));
    }
    const ServiceStats& stats = player->GetStats();
    if (stats.m_bStatsActive && stats.m_fTimer >= float(m_uProgressLines + 1) * k_PROGRESS_SECONDS)
    {
        ++m_uProgressLines;
        Print("%.1f s: %.1f m, %.1f mph, position %u of %u", stats.m_fTimer,
              stats.m_fDistanceAlongTrack - world.GetStartLineDistance(), player->GetSpeed() * 2.2367573f,
              stats.m_uPosition, world.GetCarCount());
    }
    // Counted as the car asks for them, not as the device plays them, so a
    // run prints the same counts whatever the sound device's timing.
    if (VehicleAudio* audio = services ? services->GetAudio() : nullptr)
    {
        for (unsigned int bank = 0; bank < VehicleAudio::BANK_COUNT; ++bank)
        {
            const unsigned int triggers = audio->GetBank(bank).GetTriggerCount();
            if (!m_uReportStarted)
                m_uSoundBase[bank] = triggers;
            m_uSoundStarts[bank] = triggers - m_uSoundBase[bank];
        }
        m_uReportStarted = 1;
    }
}

void RaceReport::OnFinish(const World& world)
{
    if (!ms_pOutput)
        return;
    Print("car sounds started: gear changes %u, blow-offs %u, skids %u, landings %u, impacts %u",
          m_uSoundStarts[VehicleAudio::BANK_GEAR_UP] + m_uSoundStarts[VehicleAudio::BANK_GEAR_DOWN],
          m_uSoundStarts[VehicleAudio::BANK_BLOW_OFF], m_uSoundStarts[VehicleAudio::BANK_SKID],
          m_uSoundStarts[VehicleAudio::BANK_SUSPENSION],
          m_uSoundStarts[VehicleAudio::BANK_COLLISION] + m_uSoundStarts[VehicleAudio::BANK_COLLISION_METAL]);
    const GameSaveDataGhost& ghost = world.GetRecordedGhost();
    if (!ghost.m_frames.empty())
        Print("ghost recorded: %zu frames, %.2f s", ghost.m_frames.size(), ghost.m_fTimes[0]);
}
