#include "game/flow/World.h"

#include "engine/particle/KeParticleManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "game/flow/MusicManager.h"
#include "game/flow/StateModeBase.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleTrailer.h"


unsigned int World::ms_uStartCamera = VehicleCamera::TYPE_DEFAULT;
unsigned int World::ms_uNoView = 0;

void World::OnRestart()
{
    OnLightingChanged();
    if (m_pScene)
        m_pScene->TraverseRestoreState();
    ResetRace();
    // Shadows on the marks cost a lit pass over every mark; a lone car's
    // few marks take them, a field's many do not.
    if (m_skidMarks)
        m_skidMarks->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowReceive, m_cars.GetCount() < 2 ? 1u : 0u);
    m_uPaused = 0;
    m_fResumeCountdown = 0.0f;
    m_fResumeDelay = 0.0f;
    // The HUD's objects restart from the new start's figures.
    m_hudSubject.Update(0.0f);
    m_hudSubject.Restart();
    m_hud.Restart();
    m_uGhostRunning = 0;
    if (m_pCameras)
        OnCameraChange(0);
}

void World::OnRestartCamera()
{
    VehicleCamera* camera = GetCamera();
    if (!camera || !GetPlayer())
        return;
    camera->SwitchTo(VehicleCamera::TYPE_DEFAULT, 1);
    camera->OnPostIntegrate(0.0f);
}

void World::SnapshotCubemap()
{
    RefreshCubemaps();
}

void World::SetCoDriverEnabled(Vehicle& car, unsigned int enabled)
{
    if (ServiceCoDriver* coDriver = car.GetServices() ? car.GetServices()->GetCoDriver() : nullptr)
        coDriver->m_bEnabled = enabled;
}

KeStringT<char> World::GetCarEntityName(const VehicleDatabase::Car& car)
{
    KeStringT<char> base;
    car.m_fileName.GetFilenameNoExt(base);
    KeStringT<char> name(base);
    name += ".";
    name += base;
    name += ".node.";
    name += car.m_entityName;
    return name;
}

const KeSceneNodeDefEntity* World::FindEntityDefinition(const KeStringT<char>& name)
{
    if (!g_pKeResourceManager || name.IsEmpty())
        return nullptr;
    // Loaded definitions live in their packs, which the race holds while it
    // uses them: no reference is kept.
    KeCoreRefPtr<KeSceneNodeBase> def = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), name.GetText());
    if (!def || !def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        return nullptr;
    return static_cast<const KeSceneNodeDefEntity*>(def.Get());
}

void World::GetRaceEntityDefinitions(KeCoreArray<const KeSceneNodeDefEntity*>& ioDefinitions) const
{
    // Each definition once: a stage's sections place the same few objects
    // hundreds of times, and every copy would queue its shaders again.
    auto add = [&ioDefinitions](const KeSceneNodeDefEntity* def) {
        if (!def)
            return;
        for (unsigned int i = 0; i < ioDefinitions.GetCount(); ++i)
        {
            if (ioDefinitions[i] == def)
                return;
        }
        ioDefinitions.Add(def);
    };
    for (unsigned int i = 0; i < m_carRecords.GetCount(); ++i)
    {
        if (!m_carRecords[i])
            continue;
        add(FindEntityDefinition(GetCarEntityName(*m_carRecords[i])));
        const Vehicle* car = GetCar(i);
        const VehicleTrailer* trailer = car ? car->GetTrailer() : nullptr;
        if (trailer && trailer->GetEntity())
            add(trailer->GetEntity()->GetEntityDefinition());
    }
    const TrackSideObjectsNode* side = m_pTrack ? m_pTrack->GetSideObjects() : nullptr;
    if (!side)
        return;
    for (unsigned int s = 0; s < side->GetSectionCount(); ++s)
    {
        const TrackSideObjectsSection& section = side->GetSectionAt(s);
        for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
            add(section.GetEntry(e).m_pDefinition);
    }
}

void World::KeepRecordedGhost(ServiceRecordGhost& recorder)
{
    GhostFinishedRecording(recorder);
}

unsigned int World::GetIsClosedSpline() const
{
    const KeAITrackSplineResource* spline = m_pTrack && m_uLoaded ? m_pTrack->m_ai.m_spline.Get() : nullptr;
    return spline && spline->m_bClosed ? 1u : 0u;
}

float World::GetTrackLength() const
{
    if (GetIsClosedSpline())
        return m_pTrack->m_ai.m_spline->GetTotalLength();
    return GetFinishLineDistance() - GetStartLineDistance();
}

void World::Pause(unsigned int immediate)
{
    if (!m_uPauseAllowed)
        return;
    GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    if (GameSaveDataOptions* options = save ? save->GetOptions() : nullptr)
        options->BlendEngineVolumes(0);
    if (g_pMusicManager)
        g_pMusicManager->FadeIn();
    SetRaceFrozen(1);
    // A pause the player asks for fades its screen in; one the application
    // forces on going inactive shows it at once.
    m_hud.SetPaused(1, immediate == 0 ? 1u : 0u);
    // A new pause ends a delayed resume still counting down.
    m_fResumeCountdown = 0.0f;
    m_fResumeDelay = 0.0f;
}

void World::Resume(float delay)
{
    GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    if (GameSaveDataOptions* options = save ? save->GetOptions() : nullptr)
        options->BlendEngineVolumes(1);
    if (g_pMusicManager)
        g_pMusicManager->FadeOut(0);
    m_hud.SetPaused(0, 1);
    // With a delay the race stays frozen behind the removed pause screen
    // until Update has counted it down.
    const float wait = delay > 0.0f ? delay : 0.0f;
    if (wait == 0.0f)
        SetRaceFrozen(0);
    m_fResumeCountdown = wait;
    m_fResumeDelay = wait;
}

void World::SetRaceFrozen(unsigned int frozen)
{
    m_uPaused = frozen;
    if (m_pPhysicsWorld)
        m_pPhysicsWorld->m_uPaused = frozen;
    if (g_pKeParticleManager)
        g_pKeParticleManager->SetPaused(frozen);
}

void World::Start()
{
    if (m_pMode)
        m_pMode->QueueStart();
}

void World::Restart()
{
    if (m_pMode)
        m_pMode->QueueRestart();
}

void World::Quit()
{
    if (m_pMode)
        m_pMode->QueueQuit();
}

void World::QuitToNextStage()
{
    if (m_pMode)
        m_pMode->QueueQuitToNextStage();
}

void World::FailRetry()
{
    if (m_pMode)
        m_pMode->QueueFailRetry();
}

void World::FailQuit()
{
    if (m_pMode)
        m_pMode->QueueFailQuit();
}
