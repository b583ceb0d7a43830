/*
 * Lays road works along the stage while the track loads, then judges the run section by section.
 * Collisions feed two hit lists, one for the current section and one for the whole run; when the
 * player passes a section's end, the section list decides between pass and fail and is emptied.
 * Passes drive the HUD counter, the praise texts and, at the finish, an achievement. A restart
 * clears the run's state but keeps the layout, and if the definitions or the pass sound are not
 * loaded there are no sections to judge.
 */
#include "game/modes/StateModeRoadWorks.h"

#include "engine/app/KeAudioStream.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/flow/RaceReport.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TSOTrackCommon.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/vehicle/Vehicle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

const char* const StateModeRoadWorks::k_PASS_SOUND = "common.binary.pass.wav";
const char* const StateModeRoadWorks::k_FAIL_SOUND = "common.binary.fail.wav";

StateModeRoadWorks::StateModeRoadWorks()
    : m_uNextSection(0), m_uSectionsPassed(0), m_uCleanStreak(0), m_uMudFrom(0), m_uMudTo(0), m_fLightPhase(0.0f),
      m_uFillers(0), m_pStage(nullptr), m_pRandom(nullptr), m_pSecond(nullptr), m_pRoadDamage(nullptr)
{
    ChallengeObjects::AddCounterString(k_COUNTER_STRING);
}

StateModeRoadWorks::~StateModeRoadWorks()
{
    ChallengeObjects::RemoveCounterString(k_COUNTER_STRING);
}

void StateModeRoadWorks::OnEnter()
{
    StateModeTimeTrial::OnEnter();
}

void StateModeRoadWorks::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    ioFiles.Add(KeStringT<char>("data/gamemodes/common.res"));
    ioFiles.Add(KeStringT<char>("data/gamemodes/roadworks.res"));
}

unsigned int StateModeRoadWorks::InitialiseSounds()
{
    const char* const sounds[2] = {k_PASS_SOUND, k_FAIL_SOUND};
    // Only the pass sound's bit decides the result, so a missing fail sound does not keep the road
    // works off the stage. The array's order sets the trigger numbers: 0 for pass, 1 for fail.
    return ChallengeObjects::CreateSounds(m_sounds, sounds, 2, 1) & 1u;
}

void StateModeRoadWorks::OnCreateThread(TrackGen&, Track& track, TrackCollision&)
{
    const ChallengeObjects::Stage stage = ChallengeObjects::FromTrack(track);
    // Points at a local, so it is valid only during the call below and has to be cleared before
    // this method returns.
    m_pStage = &stage;
    const unsigned int described = CreateRoadworkEntityDescriptions();
    m_pStage = nullptr;
    // The sounds are not created when the descriptions failed. Returning here skips LayOut and
    // leaves the start line's object as it was.
    if (!described || !InitialiseSounds())
    {
        std::fprintf(stderr, "roadworks: a road-works definition or body, or \"%s\", is not loaded; the stage has no "
                             "road works\n", k_PASS_SOUND);
        RaceReport::Print("roadworks: 0 road works laid, 0 sections");
        return;
    }
    TrackSideObjectsNode* node = track.GetSideObjects();
    const TSOObject* roadDamage = nullptr;
    if (node)
    {
        // The start line's object becomes the triangular sign, turned as the
        // road works have it; the node places it when it populates the stage.
        TSOObject& start = node->EditTrackCommon().m_slots[TSOTrackCommon::SLOT_START];
        start.m_entities.RemoveAll();
        start.m_entities.Add(m_descriptions[ENTITY_SIGN_TRIANGLE].m_pDefinition);
        start.m_fRotationDeg = 1.5707964f;
        // Stays null when the track has no side objects node, and LayOut is then called with null.
        roadDamage = &node->GetTrackCommon().m_slots[TSOTrackCommon::SLOT_ROAD_DAMAGE];
    }
    const KeStringT<char>& decalSet = track.m_roadStyle1.m_decalSet;
    // The letter case of the set's name does not matter, and a set without a name counts as not
    // muddy.
    const unsigned int muddy = decalSet.GetText() && strcasecmp(decalSet.GetText(), "mud") == 0;
    LayOut(stage, m_stageRandom1, m_stageRandom2, roadDamage, muddy);
    RaceReport::Print("roadworks: %u road works laid, %u sections, %u objects, %u lit cones%s",
                      m_roadworks.GetCount(), m_sectionEnds.GetCount(), m_instances.GetCount(), m_litCones.GetCount(),
                      muddy ? ", muddy cones" : "");
}

void StateModeRoadWorks::OnLoadingFinished()
{
    StateModeTimeTrial::OnLoadingFinished();
    for (unsigned int i = 0; i < m_instances.GetCount(); ++i)
    {
        const RoadworkEntityInstance& instance = m_instances[i];
        // The description supplies the number of the body to look up, so an instance without one
        // has nothing to add to the world.
        if (instance.m_pDescription)
            ChallengeObjects::JoinWorld(ChallengeObjects::GetNodeObject(instance.m_pNode, instance.m_uInstance,
                                                                        instance.m_pDescription->m_uBody));
    }
}

void StateModeRoadWorks::OnUpdate()
{
    StateModeTimeTrial::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    JudgeSections(ChallengeObjects::GetPlayer(nullptr));
    UpdateLights(m_fFrameTime);
}

void StateModeRoadWorks::JudgeSections(Vehicle* player)
{
    // After the last section m_uNextSection equals the number of ends and judging stops until a
    // restart. A stage without sections stops here too.
    if (!player || m_uNextSection >= m_sectionEnds.GetCount())
        return;
    // At most one section is judged per frame. With ends at 400 and 900 m, section 0 is judged in
    // the first frame the player is beyond 400 m, and being on the track counts at that moment
    // only.
    if (m_sectionEnds[m_uNextSection] < player->GetStats().m_fDistanceAlongTrack)
        OnFinishedRoadworkSection(player->GetIsOnTrack());
}

void StateModeRoadWorks::OnFinishedRoadworkSection(unsigned int onTrack)
{
    const unsigned int hits = m_sectionHits.GetCount();
    if (hits == 0 && onTrack)
    {
        // Asked for before the streak goes up, so the text depends on the clean sections before
        // this one: the first clean section counts as a streak of 0.
        const unsigned int text = GetSectionCompleteHUDMessage(0, m_uNextSection, m_sectionEnds.GetCount());
        m_posted.Add(text);
        ChallengeObjects::PostTimed(text, ms_tuning.m_messageTime.m_value, k_SECTION_MESSAGE);
        m_sounds.Trigger(0, 1.0f);
        ++m_uSectionsPassed;
        ++m_uCleanStreak;
        RaceReport::Print("roadworks: section %u passed, 0 hits, on the track, message 0x%08X", m_uNextSection, text);
    }
    else
    {
        m_sounds.Trigger(1, 1.0f);
        // A failure costs the streak but not the passes already counted.
        m_uCleanStreak = 0;
        RaceReport::Print("roadworks: section %u failed, %u hits, %s the track", m_uNextSection, hits,
                          onTrack ? "on" : "off");
    }
    UpdatePassedHUD();
    // Moves on only after the message and the reports, which need the number of the section just
    // judged. Anything hit from now on counts against the next section, while m_runHits keeps all
    // hits of the run.
    ++m_uNextSection;
    m_sectionHits.RemoveAll();
}

unsigned int StateModeRoadWorks::GetSectionCompleteHUDMessage(unsigned int selector, unsigned int section,
                                                              unsigned int count) const
{
    // A count of 0 has to be turned away here, as count - 1 would wrap round and the division
    // below would be by 0.
    if (selector != 0 || count == 0)
        return 0;
    if (section == count - 1 && m_runHits.GetCount() == 0)
        return k_PERFECT_TEXT;
    // Spreads the five texts over the stage's length. With 10 sections a streak of 7 gives 5 / 10
    // * 7 = 3.5, so text 3; a streak of 8 gives text 4, the highest index allowed.
    const float k = std::floor(5.0f / float(count) * float(m_uCleanStreak));
    return k_SECTION_TEXTS[k < 4.0f ? unsigned(k) : 4u];
}

void StateModeRoadWorks::UpdatePassedHUD()
{
    m_counterText = ChallengeObjects::PostCounter(k_COUNTER_STRING, k_COUNTER_FORMAT, m_uSectionsPassed,
                                                  m_sectionEnds.GetCount(), k_COUNTER_MESSAGE, k_COUNTER_ICON);
    RaceReport::Print("roadworks: counter %u of %u", m_uSectionsPassed, m_sectionEnds.GetCount());
}

void StateModeRoadWorks::UpdateLights(float dt)
{
    const Tuning& t = ms_tuning;
    const float chain = float(t.m_maxLightChain.m_value);
    m_fLightPhase += dt * t.m_lightSpeed.m_value;
    // Subtracting the chain length rather than setting 0 keeps the remainder, so the light runs
    // evenly: with a chain of 4, a phase of 4.1 becomes 0.1.
    if (m_fLightPhase >= chain)
        m_fLightPhase -= chain;
    const unsigned int lit = unsigned(std::floor(m_fLightPhase));
    for (unsigned int j = 0; j < m_litCones.GetCount(); ++j)
    {
        if (m_litCones[j] >= m_instances.GetCount())
            continue;
        const RoadworkEntityInstance& cone = m_instances[m_litCones[j]];
        if (!cone.m_pNode || !cone.m_pDescription)
            continue;
        // Every chain-th cone is lit at once: with a chain of 4 and lit at 1, these are cones 1, 5
        // and 9. The position in m_litCones counts, not the instance number, so a skipped entry
        // still holds its place in the pattern.
        ChallengeObjects::SetNodeVisible(cone.m_pNode, cone.m_uInstance, cone.m_pDescription->m_uLightFlare,
                                         j % t.m_maxLightChain.m_value == lit ? 1u : 0u);
    }
}

void StateModeRoadWorks::OnAddResult(const KeCollisionResultInfo& info)
{
    unsigned int index = 0;
    const unsigned int types[2] = {ChallengeObjects::USER_ROADWORK_CONE, ChallengeObjects::USER_ROADWORK_BARRIER};
    for (unsigned int type : types)
    {
        Vehicle* car = ChallengeObjects::GetPairCar(info, ChallengeObjects::USER_CAR_BODY, type, index);
        if (!car)
            continue;
        // The pair can come in either order, so the road-works object is the one carrying the
        // matching type. OnTouched tells objects apart by this pointer.
        const KeCollisionObject* object =
            info.m_pObjectA && info.m_pObjectA->m_userWord32 == type ? info.m_pObjectA : info.m_pObjectB;
        OnTouched(object, index, ChallengeObjects::GetPlayer(car));
        return;
    }
}

void StateModeRoadWorks::OnTouched(const KeCollisionObject* object, unsigned int index, Vehicle* player)
{
    if (!object || index >= m_instances.GetCount())
        return;
    // Each object costs once per run, however often it is hit.
    for (unsigned int i = 0; i < m_runHits.GetCount(); ++i)
        if (m_runHits[i] == object)
            return;
    // Both lists take the object: this one blocks a second charge and rules out the perfect text,
    // the other fails the current section. The hit counts even when there is no player to charge
    // or the penalty is 0.
    m_runHits.Add(object);
    m_sectionHits.Add(object);
    const RoadworkEntityDescription* description = m_instances[index].m_pDescription;
    const float penalty = description ? description->m_fPenalty : 0.0f;
    if (player)
        player->GetStats().AmendTime(penalty);
    // Told apart by the address of the barrier's entry in m_descriptions; everything else is
    // reported as a cone.
    RaceReport::Print("roadworks: %s %u hit, penalty %.2f s",
                      description == &m_descriptions[ENTITY_BARRIER] ? "barrier" : "cone", index, double(penalty));
}

void StateModeRoadWorks::OnRespotStateEnd()
{
    // Posts the counter again with its values unchanged; a respot resets neither hits nor passes.
    UpdatePassedHUD();
}

void StateModeRoadWorks::OnRestart()
{
    StateModeTimeTrial::OnRestart();
    RestartRun();
}

void StateModeRoadWorks::RestartRun()
{
    m_uNextSection = 0;
    // Emptying this list lets every object cost its penalty again in the new run.
    m_runHits.RemoveAll();
    m_sectionHits.RemoveAll();
    m_uSectionsPassed = 0;
    m_uCleanStreak = 0;
    m_fLightPhase = 0.0f;
    m_posted.RemoveAll();
    // Comes last so that the HUD shows the cleared count.
    UpdatePassedHUD();
}

void StateModeRoadWorks::OnFinishGame()
{
    Vehicle* player = ChallengeObjects::GetPlayer(nullptr);
    RaceReport::Print("roadworks: finish, %u of %u sections passed, %u objects hit, amendment %.2f s",
                      m_uSectionsPassed, m_sectionEnds.GetCount(), m_runHits.GetCount(),
                      double(player ? player->GetStats().m_fTimeAmend : 0.0f));
    // A stage without sections has none to have passed.
    if (!player || !player->GetStats().GetWillCompleteStage() || m_sectionEnds.GetCount() == 0 ||
        m_uSectionsPassed != m_sectionEnds.GetCount())
        return;
    if (GameSaveDataProgress* progress = CurrentProgress())
        progress->GetAchievements().CompleteAchievement(k_ACHIEVEMENT, GameSaveDataAchievements::PRESENT_TOAST);
}
