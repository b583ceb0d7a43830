/*
 * Copies a vehicle's state into the fields that the HUD reads, so the HUD need not know the
 * vehicle. Update refreshes them from the vehicle, its services, the save data and the ghost,
 * while Restart takes the values that must stand still during a run, such as the best time. The
 * On... methods go the other way: they answer damage queries and pass split and countdown messages
 * to the co-driver. UpdateStats must run before the target is adjusted, since UpdateTarget
 * replaces the goal that UpdateStats has just copied.
 */
#include "game/hud/VehicleHUDSubject.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIManager.h"
#include "engine/vehicle/KeCar.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGeneration.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/ServiceWrongWay.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleServiceSet.h"

#include <algorithm>

namespace
{
// The save data's play mode of the championship, and of the mode in which a
// stage without a goal races the ghost's time.
constexpr unsigned int k_PLAY_MODE_CHAMPIONSHIP = 3;
constexpr unsigned int k_PLAY_MODE_STAGES = 0;

GameSaveData* SaveData()
{
    return CurrentSaveData();
}

// The stage being raced, as the progress names it; null without one.
const TrackDatabase::Stage* CurrentStage(const GameSaveData* save)
{
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress || !g_pTrackDatabase || progress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return nullptr;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(progress->m_uLastRally);
    return progress->m_uLastStage < rally.m_stages.GetCount() ? &rally.m_stages[progress->m_uLastStage] : nullptr;
}

// Null when the vehicle, its service set or the service itself is absent, so callers need a single
// check. Damage follows the same rule.
ServiceCoDriver* CoDriver(const Vehicle* vehicle)
{
    return vehicle && vehicle->GetServices() ? vehicle->GetServices()->GetCoDriver() : nullptr;
}

ServiceDamage* Damage(const Vehicle* vehicle)
{
    return vehicle && vehicle->GetServices() ? vehicle->GetServices()->GetDamage() : nullptr;
}
}  // namespace

VehicleHUDSubject::~VehicleHUDSubject()
{
    m_otherCarTransforms.IntDeleteAll();
    m_otherCarColours.IntDeleteAll();
}

// Without a vehicle nothing is touched and the fields keep their last values. The helpers called
// below rely on this check and use m_pVehicle without testing it.
void VehicleHUDSubject::Update(float)
{
    Vehicle* vehicle = m_pVehicle;
    if (!vehicle)
        return;
    m_fSpeedMPH = vehicle->GetSpeedMPH();
    m_iGear = vehicle->GetGear();
    m_fRPM = vehicle->GetRPM();
    m_fMaxRPM = vehicle->GetMaxRPM();
    m_transform = vehicle->GetWorldTransform();
    m_pSplineTracker = &vehicle->GetTracker();
    m_fDriftDistance = vehicle->GetDriftDistance();
    m_uTurboLevel = vehicle->GetTurboLevel();
    m_bTurboActive = vehicle->GetTurboActive();
    const unsigned int available = vehicle->GetTurboNumAvailable();
    // The level in use is added to those still available: 3 available at level 1 gives 4. With
    // none available the count is 0, whatever the level.
    m_uTurboCount = available == 0 ? 0u : available + m_uTurboLevel;

    UpdateOtherCars(*vehicle);

    GameSaveData* save = SaveData();
    if (const GameSaveDataStage* stage = StageRecord(save))
        m_uStageCoins = stage->m_uCoins;

    if (ServiceCoDriver* coDriver = CoDriver(vehicle))
    {
        // The call is taken and cleared, so it stays in m_uCoDriverCall for one update unless the
        // co-driver makes another.
        m_uCoDriverCall = coDriver->m_eLastCornerCall;
        coDriver->m_eLastCornerCall = ServiceCoDriver::NONE;
    }

    UpdateStats(save);

    if (const ServiceWrongWay* wrongWay = vehicle->GetServiceWrongWay())
        m_fWrongWayTime = wrongWay->m_fWrongWayTime;

    const VehicleController& controller = vehicle->GetController();
    m_bControlsEnabled = controller.m_bInputOff ? 0u : 1u;
    m_bButtonsEnabled = controller.m_bButtonsOff ? 0u : 1u;

    UpdateGhost();
}

// Counts the other cars, sizes both lists to that count, then fills them in race order. Slot i of
// the transforms and slot i of the colours belong to the same car. Without a race order the lists
// become empty and m_uNumCars keeps its value.
void VehicleHUDSubject::UpdateOtherCars(const Vehicle& vehicle)
{
    const KeCoreArray<Vehicle*>* order = vehicle.GetRaceOrder();
    unsigned int others = 0;
    if (order)
    {
        m_uNumCars = order->GetCount();
        for (const Vehicle* other : *order)
            others += other && other != &vehicle ? 1u : 0u;
    }
    // The race's other cars stay the same from frame to frame: the lists keep
    // their length and every slot is written over in place.
    if (m_otherCarTransforms.GetCount() != others || m_otherCarColours.GetCount() != others)
    {
        // The lists must have equal lengths, so if either cannot be resized both are emptied.
        if (!m_otherCarTransforms.SetCount(others) || !m_otherCarColours.SetCount(others))
        {
            m_otherCarTransforms.SetCount(0);
            m_otherCarColours.SetCount(0);
            return;
        }
    }
    // Beyond this point order cannot be null, as a null order counts no others.
    if (!others)
        return;
    KeMatrix4* transform = m_otherCarTransforms.GetData();
    unsigned int* colour = m_otherCarColours.GetData();
    for (const Vehicle* other : *order)
    {
        // This must skip the same entries as the count above, because the writes below go through
        // bare pointers with no check of the length. A car without a KeCar still fills its slot,
        // which keeps the two lists in step.
        if (!other || other == &vehicle)
            continue;
        // The car's centre-of-mass frame, read where the physics keeps it.
        const KeCar* car = other->GetCar();
        *transform++ = car ? car->GetWorldTransform() : KeMatrix4();
        *colour++ = other->GetSetup().m_uColour;
    }
}

// Returns the record of the current stage from a cache, so that the lookup is not repeated every
// frame. Without progress it returns null and leaves the cache as it is.
GameSaveDataStage* VehicleHUDSubject::StageRecord(GameSaveData* save)
{
    // The rally and stage records live as long as their tree; the tables that
    // name them are read once at start-up.
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress)
        return nullptr;
    const unsigned int generation = GameSaveDataGeneration();
    // The cached pointer holds only for this save object, generation, rally and stage; a change in
    // any of the four looks it up again. A null result is kept in the same way until one of them
    // changes.
    if (save != m_pRecordSave || generation != m_uRecordGeneration || progress->m_uLastRally != m_uRecordRally ||
        progress->m_uLastStage != m_uRecordStage)
    {
        m_pRecordSave = save;
        m_uRecordGeneration = generation;
        m_uRecordRally = progress->m_uLastRally;
        m_uRecordStage = progress->m_uLastStage;
        m_pStageRecord = save->GetCurrentStageData();
    }
    return m_pStageRecord;
}

void VehicleHUDSubject::UpdateStats(GameSaveData* save)
{
    const ServiceStats& stats = m_pVehicle->GetStats();
    m_fTimer = stats.m_fTimer;
    m_fTimeAmend = stats.m_fTimeAmend;
    m_fFinishLineDistance = stats.m_fFinishLineDistance;
    m_fDistanceAlongTrack = stats.m_fDistanceAlongTrack;
    m_uNumLaps = stats.m_uNumLaps;
    // Held between 1 and the number of laps: lap 4 of 3 shows as 3 and lap 0 as 1. The lower limit
    // is applied last, so even a track with zero laps gives 1.
    m_uLap = std::max(1u, std::min(stats.m_uLap, stats.m_uNumLaps));
    m_bLooped = m_pVehicle->GetLooped();
    m_fBestLapTime = stats.m_fBestLapTime;
    m_fLapTime = stats.m_fLapTime;
    m_fTargetTime = stats.m_fGoalTime;
    m_uTargetIcon = ICON_TARGET;
    m_uTargetPosition = stats.m_uGoalPosition;
    m_bIsPositionGoal = stats.m_bIsPositionGoal;
    m_uFinishState = stats.m_uFinishState;
    m_uRacePosition = stats.m_uPosition;
    m_bWillCompleteStage = stats.GetWillCompleteStage();
    for (unsigned int i = 0; i < 3; ++i)
    {
        m_fSplitTimes[i] = stats.m_fSplitTimes[i];
        m_fBehindSplitTimes[i] = stats.m_fBehindSplitTimes[i];
    }
    m_fSplitGap = stats.m_fSplitGapAhead;

    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    // Without save data (tools) there is no play mode: the stats' goal stands.
    const unsigned int playMode = progress ? progress->m_uLastGameType : 0xFFFFFFFFu;
    // The championship is tested first, so a ghost's split times are not used in that mode even
    // when there is a ghost.
    if (playMode == k_PLAY_MODE_CHAMPIONSHIP)
    {
        for (float& split : m_fTargetSplitTimes)
            split = -1.0f;
        m_uGhostOwnerIcon = ICON_DEFAULT_PICTURE;
        unsigned int position = 0;
        float total = 0.0f;
        if (const GameSaveDataChampionship* championship = save->GetChampionship())
            championship->GetCurrentPosAndTime(position, total);
        // The stored total does not contain the lap being driven, which is added here; m_fLapTime
        // was refreshed above. The position is fetched only because the call returns both.
        m_fChampionshipTime = total + m_fLapTime;
    }
    else if (m_pGhost)
    {
        const GameSaveDataGhost& ghost = m_pGhost->GetGhostData();
        // Entry 0 of the ghost's times is the whole run, which UpdateTarget uses, so split i is
        // found at i + 1.
        for (unsigned int i = 0; i < 3; ++i)
            m_fTargetSplitTimes[i] = ghost.m_fTimes[i + 1];
        m_uGhostOwnerIcon = ICON_DEFAULT_PICTURE;
        const GameSaveDataProfiles* profiles = save ? save->GetProfiles() : nullptr;
        const Profile* owner = profiles ? profiles->GetProfile(m_pGhost->GetOwner()) : nullptr;
        // The default picture stays for an unknown owner, for the player's own profile and for an
        // owner without a picture. A non-null owner implies that profiles is not null either.
        if (owner && owner != &profiles->GetMyProfile() && owner->m_uPictureId != PICTURE_NONE && g_pKeUIManager)
        {
            // Held while the texture is looked up; the owner's picture is taken only if the
            // manager has it at this moment.
            KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
            if (g_pKeUIManager->GetTexture(owner->m_uPictureId))
                m_uGhostOwnerIcon = owner->m_uPictureId;
        }
    }
    UpdateTarget(save, playMode);
}

// Replaces the goal from the stats only in the stages mode and only on a stage without a goal. In
// every other case the time and icon set by UpdateStats stand.
void VehicleHUDSubject::UpdateTarget(GameSaveData* save, unsigned int playMode)
{
    m_bTargetFromGhost = 0;
    if (playMode != k_PLAY_MODE_STAGES)
        return;
    // A stage the track database does not know (a free run) has no goal either.
    const TrackDatabase::Stage* stage = CurrentStage(save);
    if (stage && stage->m_hasAGoal)
        return;
    if (m_pGhost && m_pGhost->m_bPlaying)
    {
        // UpdateStats has already settled the owner's icon; anything but the default picture means
        // that a real picture was found.
        const unsigned int picture = m_uGhostOwnerIcon != ICON_DEFAULT_PICTURE ? 1u : 0u;
        m_uTargetIcon = picture ? m_uGhostOwnerIcon : ICON_NO_TARGET;
        m_bTargetIconIsPicture = picture;
        m_fTargetTime = m_pGhost->GetGhostData().m_fTimes[0];
        m_bTargetFromGhost = 1;
    }
    else
    {
        // No ghost is running, so the goal copied from the stats is cleared rather than shown as a
        // target.
        m_fTargetTime = 0.0f;
        m_uTargetIcon = ICON_NO_TARGET;
    }
}

void VehicleHUDSubject::UpdateGhost()
{
    // Cleared first, so the ghost disappears from the HUD when m_pGhost becomes null.
    m_bGhostVisible = 0;
    if (!m_pGhost)
        return;
    const GameSaveDataGhost& data = m_pGhost->GetGhostData();
    // A ghost needs recorded frames and must be playing to be seen. Its transform and colour are
    // copied either way, so readers must go by this flag.
    m_bGhostVisible = !data.m_frames.empty() && m_pGhost->m_bPlaying ? 1u : 0u;
    m_ghostTransform = m_pGhost->m_mTransform;
    // The top byte is forced to full, whatever the conversion returned for it.
    m_ghostColour = VehicleGhost::GetTexelColour(data.m_setup.m_uColour) | 0xFF000000u;
}

// Takes the values a run is measured against. The best time is set here and not in Update, so a
// record improved by this run does not replace the time it is compared with.
void VehicleHUDSubject::Restart()
{
    GameSaveData* save = SaveData();
    if (const GameSaveDataStage* stage = StageRecord(save))
    {
        m_fStageBestTime = stage->m_fBestTime;
        // Both counts start equal; Update then refreshes only m_uStageCoins, so their difference
        // is the change during the run.
        m_uStageCoinsAtStart = m_uStageCoins = stage->m_uCoins;
    }
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
    if (progress && championship && progress->m_uLastGameType == k_PLAY_MODE_CHAMPIONSHIP)
        championship->GetClosestOpponentInfo(m_fChampionshipGap, m_uChampionshipGapPosition, m_uChampionshipGapID);
}

void VehicleHUDSubject::OnSplitTimeShown(float difference, unsigned int split)
{
    ServiceCoDriver* coDriver = CoDriver(m_pVehicle);
    // Only a negative difference is announced; zero and not-a-number both fail the test. Splits 0
    // to 2 map to SPLIT1 and the two message values after it.
    if (!(difference < 0.0f) || !coDriver || split > 2)
        return;
    coDriver->PushMessage(ServiceCoDriver::eMessageType(ServiceCoDriver::SPLIT1 + split));
}

void VehicleHUDSubject::OnCountdownTime(unsigned int value)
{
    ServiceCoDriver* coDriver = CoDriver(m_pVehicle);
    // The limit keeps the subtraction below within the countdown calls: 4 would give 10, which
    // lies before THREE.
    if (!coDriver || value > 3)
        return;
    // 3, 2, 1 and go are the calls THREE (11) to GO (14).
    coDriver->PushMessage(ServiceCoDriver::eMessageType(ServiceCoDriver::GO - value));
}

float VehicleHUDSubject::OnGetDamage(unsigned int type)
{
    const ServiceDamage* damage = Damage(m_pVehicle);
    // A type outside the table reads as undamaged, as does a vehicle without the damage service.
    return damage && type < ServiceDamage::k_TYPE_COUNT ? damage->GetDamage(type) : 0.0f;
}

float VehicleHUDSubject::OnGetDamageRotationDegs(unsigned int type)
{
    const ServiceDamage* damage = Damage(m_pVehicle);
    // Types 10 to 13 stand for wheels 0 to 3, so 12 asks for wheel 2. The other types have no
    // rotation.
    if (!damage || type < 10 || type > 13)
        return 0.0f;
    float camber = 0.0f, toe = 0.0f;
    damage->AdjustVisualWheelAngles(camber, toe, type - 10);
    // Converts radians to degrees (180 / pi) and turns the sign: a toe of 0.1 becomes about -5.73.
    // The camber is filled by the same call but not used.
    return toe * -57.29578f;
}
