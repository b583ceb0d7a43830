/*
 * Writes a readable log of a race to ms_pOutput, with the frame number in front of each line.
 * OnRaceBuilt prints what was loaded, OnFrame what has changed since the previous frame, and
 * OnFinish the totals. To find changes, the object remembers the last values it printed, and Reset
 * clears that memory for a new race. OnFinish prints sound counts gathered by OnFrame, so it
 * depends on OnFrame having run during the race.
 */
#include "game/flow/RaceReport.h"

#include "game/flow/World.h"
#include "game/hud/GlobalUI.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeHuman.h"
#include "game/vehicle/VehicleServiceSet.h"

#include <cmath>
#include <cstdarg>
#include <string>

namespace
{
// The text pointer can be null, and building a std::string from a null pointer is undefined, so
// that case becomes an empty string.
std::string Text(const KeStringT<char>& text)
{
    return text.GetText() ? std::string(text.GetText(), text.GetLength()) : std::string();
}
}  // namespace

// Null turns the reporting off; the stream is neither opened nor closed here.
FILE* RaceReport::ms_pOutput = nullptr;
unsigned int RaceReport::ms_uFrame = 0;

// Takes a printf format without a line end, which is added here. Frame number, text and line end
// are separate writes, so output from elsewhere to the same stream could fall between them.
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
    // This value and the -1 below stand for nothing reported yet, so the first camera and the
    // first controls seen after a reset count as changes and are printed.
    m_uCameraReported = ~0u;
    m_uPausedReported = 0;
    m_pFocusReported = nullptr;
    for (int& value : m_iInputReported)
        value = -1;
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
    // Stage, car record and name text are each tested, because a null pointer given to %s is
    // undefined.
    Print("stage \"%s\", %.0f m, %u cars; car \"%s\"", stage && stage->m_name.GetText() ? stage->m_name.GetText() : "",
          world.GetFinishLineDistance() - world.GetStartLineDistance(), world.GetCarCount(),
          car && car->m_displayName.GetText() ? car->m_displayName.GetText() : "(none)");
    VehicleServiceSet* services = player ? player->GetServices() : nullptr;
    if (VehicleAudio* audio = services ? services->GetAudio() : nullptr)
    {
        unsigned int lines = 0;
        if (const ServiceCoDriver* coDriver = services->GetCoDriver())
        {
            // NONE ends the list of message types, so the sum covers the voices of each type
            // before it.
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
        // A car still being loaded is the one the ghost is about to use, so it is named in
        // preference to the one already loaded.
        const VehicleDatabase::Car* ghostCar = playback.GetLoadingCar() ? playback.GetLoadingCar() : playback.GetLoadedCar();
        // A downloaded ghost names the friend who drove it; our own has no owner.
        const ProfileId& owner = playback.GetOwner();
        std::string whose = "our own";
        if (owner.IsSet())
        {
            GameSaveData* save = CurrentSaveData();
            // The save data may be missing or may not know the owner; the line is still printed,
            // with "?" for the name.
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
        // A list shorter than the number already printed must have been restarted, so printing
        // begins again from its first entry: with 5 printed and 2 in the list, both are new.
        if (spoken.size() < m_uCallsReported)
            m_uCallsReported = 0;
        for (; m_uCallsReported < spoken.size(); ++m_uCallsReported)
            Print("co-driver: %s", ServiceCoDriver::GetMessageName(spoken[m_uCallsReported]));
    }
    const ServiceStats& stats = player->GetStats();
    // Prints at most one line a frame. If the timer jumps over several intervals, the missing
    // lines follow on the next frames, each with the values of its own frame.
    if (stats.m_bStatsActive && stats.m_fTimer >= float(m_uProgressLines + 1) * k_PROGRESS_SECONDS)
    {
        ++m_uProgressLines;
        // The distance counts from the start line, and the factor turns metres per second into
        // mph: 10 m/s prints as 22.4.
        Print("%.1f s: %.1f m, %.1f mph, position %u of %u", stats.m_fTimer,
              stats.m_fDistanceAlongTrack - world.GetStartLineDistance(), player->GetSpeed() * 2.2367573f,
              stats.m_uPosition, world.GetCarCount());
    }
    ReportControls(world, *world.GetPlayer());
    // Counted as the car asks for them, not as the device plays them, so a
    // run prints the same counts whatever the sound device's timing.
    if (VehicleAudio* audio = services ? services->GetAudio() : nullptr)
    {
        for (unsigned int bank = 0; bank < VehicleAudio::BANK_COUNT; ++bank)
        {
            const unsigned int triggers = audio->GetBank(bank).GetTriggerCount();
            // The first frame after a reset takes the running counter as its base, so earlier
            // triggers don't count: 7 at first and 10 later gives 3. The flag is set after the
            // loop so that every bank gets its base.
            if (!m_uReportStarted)
                m_uSoundBase[bank] = triggers;
            m_uSoundStarts[bank] = triggers - m_uSoundBase[bank];
        }
        m_uReportStarted = 1;
    }
}

void RaceReport::ReportControls(const World& world, Vehicle& player)
{
    if (const VehicleCamera* camera = world.GetCamera(); camera && camera->GetCurrentType() != m_uCameraReported)
    {
        m_uCameraReported = camera->GetCurrentType();
        Print("camera: %s", m_uCameraReported < VehicleCamera::k_TYPE_COUNT
                                ? VehicleCamera::k_TYPE_NAMES[m_uCameraReported]
                                : "the chosen one");
    }
    const unsigned int paused = world.m_hud.GetPaused();
    if (paused != m_uPausedReported)
    {
        m_uPausedReported = paused;
        // Forgetting the focus makes each new pause print it again, even if it is on the same
        // control as before.
        m_pFocusReported = nullptr;
        Print(paused ? "paused" : "resumed");
    }
    // Where the pad, the arrows and the pointer have put the pause screen's focus.
    const KeUIControlBase* focus = paused && g_pGlobalUI ? g_pGlobalUI->GetFocusHandler().GetFocus() : nullptr;
    if (focus && focus != m_pFocusReported)
    {
        // Kept only for comparison and never followed, so it does no harm if the control is gone
        // later.
        m_pFocusReported = focus;
        Print("pause screen: focus on \"%s\"", focus->m_name.GetText() ? focus->m_name.GetText() : "");
    }
    // What the car was given by its player in the last physics step: the
    // on-screen buttons, keys and pads summed, and the device that last drove.
    VehicleController& controller = player.GetController();
    if (controller.GetType() != VehicleController::TYPE_HUMAN)
        return;
    const VehicleControllerInput& input = controller.GetInput();
    const float values[4] = {input.m_fAccelerate, input.m_fBrake, input.m_fSteer, input.m_fHandbrake};
    int now[5];
    // Rounding to hundredths, as printed, keeps tiny movements out of the log: 0.501 and 0.504
    // both become 50, while 0.506 becomes 51 and prints a line.
    for (unsigned int i = 0; i < 4; ++i)
        now[i] = int(std::lround(values[i] * 100.0f));
    now[4] = int(controller.GetHuman().GetLastDevice());
    unsigned int changed = 0;
    // One changed value, or a change of device alone, is enough to print the whole line.
    for (unsigned int i = 0; i < 5; ++i)
        changed |= now[i] != m_iInputReported[i] ? 1u : 0u;
    if (!changed)
        return;
    for (unsigned int i = 0; i < 5; ++i)
        m_iInputReported[i] = now[i];
    static const char* const k_DEVICES[] = {"keyboard", "touch", "pad", "remote"};
    // A device number outside the table prints as "?" instead of reading past its end.
    Print("player: accelerate %.2f, brake %.2f, steer %+.2f, hand brake %.2f, last by %s", values[0], values[1],
          values[2], values[3], now[4] >= 0 && now[4] < 4 ? k_DEVICES[now[4]] : "?");
}

void RaceReport::OnFinish(const World& world)
{
    if (!ms_pOutput)
        return;
    // These counts are as of the last OnFrame with audio; sounds triggered after it are not in
    // them.
    Print("car sounds started: gear changes %u, blow-offs %u, skids %u, landings %u, impacts %u",
          m_uSoundStarts[VehicleAudio::BANK_GEAR_UP] + m_uSoundStarts[VehicleAudio::BANK_GEAR_DOWN],
          m_uSoundStarts[VehicleAudio::BANK_BLOW_OFF], m_uSoundStarts[VehicleAudio::BANK_SKID],
          m_uSoundStarts[VehicleAudio::BANK_SUSPENSION],
          m_uSoundStarts[VehicleAudio::BANK_COLLISION] + m_uSoundStarts[VehicleAudio::BANK_COLLISION_METAL]);
    const GameSaveDataGhost& ghost = world.GetRecordedGhost();
    // The times are read only when there are frames, so a race without a recorded ghost prints no
    // ghost line.
    if (!ghost.m_frames.empty())
        Print("ghost recorded: %zu frames, %.2f s", ghost.m_frames.size(), ghost.m_fTimes[0]);
}
