/*
 * Lays collectable stars along a stage in repeatable random patterns, detects when a car touches
 * one, and pays for it by cutting the player's time amendment. PlaceStars fills m_coins and the
 * total bonus, OnLoadingFinished puts the stars' phantoms into the collision world, and
 * RestartStars charges the bonus and resets the counts. During a run OnAddResult only marks a star
 * as picked and does the scoring; UpdateStars later reads that mark to swap the models and play
 * the flight. A star's index in m_coins ties these steps together, so the array must keep its
 * order after placement.
 */
#include "game/modes/StateModeCollectCoins.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeAudioStream.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/flow/RaceReport.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/vehicle/Vehicle.h"

#include <cmath>
#include <cstdio>
#include <vector>

const char* const StateModeCollectCoins::k_STAR_ENTITY = "starkesta.star.node.ke_entity_star";
const char* const StateModeCollectCoins::k_COLLECTED_ENTITY = "starkesta.star.node.ke_entity_collected";
const char* const StateModeCollectCoins::k_PASS_SOUND = "common.binary.pass.wav";

namespace
{
// The one set of tunables, shared by every instance and by the static GetCoinPattern. Display and
// scoring code reads it on each call, so a change shows at once, while the pattern and decal
// values matter only at the next PlaceStars.
StateModeCollectCoins::Tuning s_tuning;

constexpr float k_PI = 3.14159265f;
// A picked star's state starts just above 0, so "waiting" stays exactly 0.
constexpr float k_PICKED = 1e-7f;

// The frame with its rotation replaced by a turn of angle about the world
// vertical, the position kept.
KeMatrix4 TurnedAboutVertical(const KeMatrix4& frame, float angle)
{
    KeMatrix4 out = KeMatrix4::RotationY(angle);
    out.r[3] = frame.r[3];
    return out;
}
}  // namespace

StateModeCollectCoins::Tuning& StateModeCollectCoins::GetTuning()
{
    return s_tuning;
}

// Needs no knowledge of how far the pick-up got: whichever of the two models was showing, the star
// ends visible and the collected model hidden. Clearing m_fState is what lets OnAddResult accept
// the star again. The tumble axis may stay, since it is read only for a picked star and rewritten
// at each pick-up.
void StateModeCollectCoins::Coin::Restart()
{
    if (m_pStarNode)
    {
        ChallengeObjects::SetInstanceMatrix(m_pStarNode, m_uStarInstance, m_placed);
        ChallengeObjects::SetInstanceVisible(m_pStarNode, m_uStarInstance, 1);
    }
    if (m_pCollectedNode)
    {
        ChallengeObjects::SetInstanceMatrix(m_pCollectedNode, m_uCollectedInstance, m_placed);
        ChallengeObjects::SetInstanceVisible(m_pCollectedNode, m_uCollectedInstance, 0);
    }
    m_fState = 0.0f;
}

// A negative m_fAllCollectedDelay means no countdown is running. The counter string registered
// here is removed by the destructor, so the two calls must stay paired.
StateModeCollectCoins::StateModeCollectCoins()
    : m_uCollected(0), m_fAllCollectedDelay(-1.0f), m_uChainPattern(0), m_uChainCount(0), m_uLastStar(0),
      m_fPassPitch(1.0f), m_fTotalBonus(0.0f), m_uPhantomNode(0xFFFFFFFFu)
{
    ChallengeObjects::AddCounterString(k_COUNTER_STRING);
}

StateModeCollectCoins::~StateModeCollectCoins()
{
    ChallengeObjects::RemoveCounterString(k_COUNTER_STRING);
}

void StateModeCollectCoins::OnEnter()
{
    StateModeTimeTrial::OnEnter();
}

void StateModeCollectCoins::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    ioFiles.Add(KeStringT<char>("data/gamemodes/common.res"));
    ioFiles.Add(KeStringT<char>("data/gamemodes/starkesta.res"));
}

void StateModeCollectCoins::LoadPassSound()
{
    // A group that already has streams is left alone, so a second call changes nothing.
    if (!g_pKeResourceManager || m_passSound.GetCount())
        return;
    const KeResourceBinary* binary = static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(k_PASS_SOUND), KeNameHash(KeResourceBinary::k_TypeName)));
    if (!binary)
        return;
    // Five streams get the same sound data, so pick-ups in quick succession can overlap instead of
    // cutting each other off.
    m_passSound.CreateStreams(5);
    for (unsigned int i = 0; i < m_passSound.GetCount(); ++i)
    {
        if (KeAudioStream* stream = m_passSound.GetStream(i))
            stream->SetFileData(binary->GetSize(), binary->GetData());
    }
    m_passSound.SetEnabled(1);
}

void StateModeCollectCoins::OnCreateThread(TrackGen&, Track& track, TrackCollision&)
{
    LoadPassSound();
    Assets assets;
    assets.m_pStar = ChallengeObjects::FindEntity(k_STAR_ENTITY);
    assets.m_pCollected = ChallengeObjects::FindEntity(k_COLLECTED_ENTITY);
    // Without the star entity there is nothing to place, and the return also skips the emitter,
    // leaving m_emitter as it was.
    if (!assets.m_pStar)
    {
        std::fprintf(stderr, "stars: no \"%s\" loaded; the stage has no stars\n", k_STAR_ENTITY);
        return;
    }
    assets.m_uPhantomNode = ChallengeObjects::FindNode(assets.m_pStar, "ke_phantom_group_group1");
    assets.m_pShadow = ChallengeObjects::FindTexture("genericfx.texture.square_shadow");
    PlaceStars(ChallengeObjects::FromTrack(track), m_stageRandom1, assets);
    // Coins are appended in pattern order, so the last one holds the highest pattern number and
    // adding 1 gives the count. With no coins the index would wrap, hence the test.
    RaceReport::Print("stars: %u placed in %u patterns, total bonus %.2f s", m_coins.GetCount(),
                      m_coins.GetCount() ? m_coins[m_coins.GetCount() - 1].m_uPattern + 1 : 0u,
                      double(m_fTotalBonus));
    if (!g_pKeResourceManager)
        return;
    auto* definition = static_cast<KeParticleEmitterDef*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        k_EMITTER_HASH, KeNameHash(KeParticleEmitterDef::k_TypeName)));
    if (definition)
    {
        m_emitter = definition->Instance();
        // Created switched off; OnAddResult enables and retriggers it at each pick-up.
        if (m_emitter)
            m_emitter->SetEnabled(0, 1);
    }
}

// Zero or one star takes nothing from random. From two stars up the sign and the width are drawn
// for a line as well as for a wave, although a line ignores them, so both types move the generator
// on equally.
void StateModeCollectCoins::GetCoinPattern(eCoinPattern type, float* out, unsigned int count, KeCoreRandom& random)
{
    if (count == 0)
        return;
    if (count == 1)
    {
        out[0] = 0.0f;
        return;
    }
    const Tuning& t = s_tuning;
    const float sign = (random.genrand_u32() & 1u) ? -1.0f : 1.0f;
    const float width = t.m_minPatternWidth.m_value +
                        (t.m_maxPatternWidth.m_value - t.m_minPatternWidth.m_value) * ChallengeObjects::Draw(random);
    // n/16 periods over the pattern, amplitude half the width.
    const float periods = float(count) * 0.0625f;
    for (unsigned int i = 0; i < count; ++i)
    {
        const float s = float(i) / float(count - 1);
        out[i] = type == PATTERN_WAVE ? sign * width * 0.5f * std::cos(2.0f * k_PI * periods * s) : 0.0f;
    }
}

// The layout depends on the exact order of draws: gap, type, count, then for a pattern that fits
// its sign and width, its base offset and one turn per star placed. Adding, dropping or moving a
// draw changes every later star for the same seed. The bonus is only summed here; RestartStars
// applies it.
void StateModeCollectCoins::PlaceStars(const ChallengeObjects::Stage& stage, KeCoreRandom& random,
                                       const Assets& assets)
{
    m_coins.RemoveAll();
    m_fTotalBonus = 0.0f;
    m_uPhantomNode = assets.m_uPhantomNode;
    if (!assets.m_pStar || !stage.m_pSpline || !stage.m_pSideObjects)
        return;
    const Tuning& t = s_tuning;
    const float minGap = t.m_minPatternDist.m_value;
    const float maxGap = t.m_maxPatternDist.m_value;
    const float spacing = t.m_distanceBetweenCoins.m_value;
    const float sideGap = t.m_trackSideGap.m_value;
    const unsigned int numDecals = t.m_numDecals.m_value;
    TrackSideObjectsNode& node = *stage.m_pSideObjects;
    // Patterns must end before this point, which keeps at least the minimum gap free ahead of the
    // finish.
    const float end = stage.m_fFinish - minGap;
    float d = stage.m_fStart;
    unsigned int pattern = 0;
    std::vector<float> offsets;
    do
    {
        const float before = d;
        d += minGap + (maxGap - minGap) * ChallengeObjects::Draw(random);
        const eCoinPattern type = eCoinPattern(random.genrand_u32() & 1u);
        const unsigned int minCount = t.m_coinsPatternMin.m_value;
        const unsigned int maxCount = t.m_coinsPatternMax.m_value;
        // The fraction is cut off: limits of 10 and 25 with a draw of 0.5 give 17.5, so 17 stars,
        // which at 10 m spacing take up 170 m.
        const unsigned int n =
            unsigned(float(minCount) + (float(maxCount) - float(minCount)) * ChallengeObjects::Draw(random));
        const float length = spacing * float(n);
        if (d + length < end)
        {
            m_fTotalBonus += t.m_chainFreezeTimeLen.m_value;
            // At least one element is kept so that offsets[0] can be read even when n is 0.
            offsets.assign(n ? n : 1u, 0.0f);
            GetCoinPattern(type, offsets.data(), n, random);
            float lo = offsets[0];
            float hi = offsets[0];
            for (unsigned int k = 0; k < n; ++k)
            {
                lo = std::fmin(lo, offsets[k]);
                hi = std::fmax(hi, offsets[k]);
            }
            const float half = ChallengeObjects::GetWidthAt(stage, d) * 0.5f;
            // Narrows the range for the base offset so the whole pattern fits between the side
            // gaps. On a 12 m road with a 0.5 m gap the range is -5.5 to 5.5; a wave reaching from
            // -2.5 to 2.5 shrinks it to -3 to 3. A line has offsets of 0 and keeps the full range.
            float low = sideGap - half;
            float high = half - sideGap;
            if (low - lo > low)
                low = low - lo;
            if (high - hi < high)
                high = high - hi;
            const float base = low + ChallengeObjects::Draw(random) * (high - low);

            // The warning trail walks back from the pattern towards the racing line.
            float dd = d - t.m_warnDecalDistance.m_value;
            // The first decal sits at the lateral position of the pattern's first star and the
            // last one on the racing line. Squaring f keeps the trail near the pattern for longer:
            // decal 15 of 30 has f = 15/29, about 0.52, yet has moved only about 27% of the way
            // across.
            for (unsigned int i = 0; i < numDecals; ++i)
            {
                KeMatrix4 centre;
                KeMatrix4 racing;
                const unsigned int segment = ChallengeObjects::GetFrame(stage, centre, dd, base + offsets[0], 0);
                ChallengeObjects::GetFrame(stage, racing, dd, 0.0f, 1);
                const float f = (i == 0 || numDecals == 1) ? 0.0f : float(i) / float(numDecals - 1);
                centre.r[3] = centre.r[3] + (racing.r[3] - centre.r[3]) * (f * f);
                centre.r[3].w = 1.0f;
                // dd steps back only after a decal is placed. Once the trail reaches the start
                // segment dd stands still, and the remaining passes place nothing.
                if (segment > stage.m_uStartSegment)
                {
                    ChallengeObjects::PlaceDot(stage, centre, segment, t.m_decalScale.m_value, 1.0f - f);
                    dd -= t.m_warnDecalDistance.m_value;
                }
            }

            for (unsigned int k = 0; k < n; ++k)
            {
                KeMatrix4 frame;
                ChallengeObjects::GetFrame(stage, frame, d, 0.0f, 0);
                // The base offset was fitted to the road width at the pattern's start only. Where
                // the road narrows further on, this clamp pulls single stars in to the width at
                // their own distance.
                const float limit = ChallengeObjects::GetWidthAt(stage, d) * 0.5f - sideGap;
                float offset = base + offsets[k];
                offset = offset < -limit ? -limit : (offset > limit ? limit : offset);
                frame.r[3] = frame.r[3] + frame.r[0] * offset;
                frame.r[3].w = 1.0f;
                KeVector4 normal;
                TrackSideObjectsSection* section = nullptr;
                if (node.RayIntersect(frame.r[3], normal, 0, 0))
                    section = node.GetSection(frame.r[3]);
                // A spot with no ground hit or no section gets no star and adds nothing to the
                // bonus, but d still advances, so the other stars keep their spacing.
                if (section)
                {
                    Coin coin;
                    const unsigned int entry = section->AddObject(assets.m_pStar, frame, KeVector4(1.0f, 1.0f, 1.0f, 1.0f),
                                                                  assets.m_pShadow, nullptr, 0, &coin.m_uStarInstance,
                                                                  -1.0f, 1);
                    // An entry of 0xFFFFFFFF means that no object was added, so there is no node
                    // to fetch.
                    coin.m_pStarNode = entry != 0xFFFFFFFFu ? section->GetEntry(entry).m_entity.Get() : nullptr;
                    if (assets.m_pCollected)
                    {
                        const unsigned int collected =
                            section->AddObject(assets.m_pCollected, frame, KeVector4(1.0f, 1.0f, 1.0f, 1.0f), nullptr,
                                               nullptr, 0, &coin.m_uCollectedInstance, -1.0f, 1);
                        coin.m_pCollectedNode =
                            collected != 0xFFFFFFFFu ? section->GetEntry(collected).m_entity.Get() : nullptr;
                    }
                    coin.m_placed = frame;
                    coin.m_uPattern = pattern;
                    // Equals the index this coin gets in m_coins, because skipped spots take no
                    // number. OnAddResult uses it to find the coin.
                    coin.m_uStar = m_coins.GetCount();
                    coin.m_placed = TurnedAboutVertical(frame, ChallengeObjects::Draw(random) * 2.0f * k_PI);
                    ChallengeObjects::SetInstanceMatrix(coin.m_pStarNode, coin.m_uStarInstance, coin.m_placed);
                    ChallengeObjects::SetObjectRenderFlags(coin.m_pStarNode);
                    ChallengeObjects::SetObjectRenderFlags(coin.m_pCollectedNode);
                    KeCollisionObject* phantom =
                        ChallengeObjects::GetNodeObject(coin.m_pStarNode, coin.m_uStarInstance, assets.m_uPhantomNode);
                    // The hook carries the star's index and not a pointer to the coin, so it stays
                    // valid while m_coins grows. USER_STAR is the tag by which OnAddResult
                    // recognises the pair.
                    if (phantom && phantom->IsKind(KeCollisionObjectBase::KIND_PHANTOM))
                        ChallengeObjects::HookObject(phantom, coin.m_uStar, this, ChallengeObjects::USER_STAR);
                    m_coins.Add(coin);
                    // Each star adds its own share and each pattern its chain share: with the
                    // defaults 17 stars bring 17 * 0.25 + 0.75 = 5 s. These must match the amounts
                    // OnAddResult takes off, or a full collection would not end at zero.
                    m_fTotalBonus += t.m_freezeTimeLen.m_value;
                }
                d += spacing;
            }
            // Only patterns that fitted are numbered, so the numbers run without gaps, as the
            // chain logic in OnAddResult expects.
            ++pattern;
        }
        // For a pattern that did not fit, this brings d to end or beyond, so the walk finishes at
        // the first one that is too long. After a laid pattern the star loop has already advanced
        // d by the same length, so free road as long as the pattern follows it, plus the next gap.
        d += length;
        // Spacing tunables at the bottom of their ranges would lay the same
        // pattern at the same place for ever: the walk stops where it would
        // repeat (also where d is too large for a step to change it).
        if (!(d > before))
            break;
    } while (d < end);
}

// Relies on PlaceStars having filled m_coins and m_uPhantomNode, since both are needed to find
// each star's phantom again.
void StateModeCollectCoins::OnLoadingFinished()
{
    StateModeTimeTrial::OnLoadingFinished();
    for (unsigned int i = 0; i < m_coins.GetCount(); ++i)
        ChallengeObjects::JoinWorld(
            ChallengeObjects::GetNodeObject(m_coins[i].m_pStarNode, m_coins[i].m_uStarInstance, m_uPhantomNode));
}

void StateModeCollectCoins::OnAddResult(const KeCollisionResultInfo& info)
{
    unsigned int index = 0;
    Vehicle* car = ChallengeObjects::GetPairCar(info, ChallengeObjects::USER_CAR_BOX, ChallengeObjects::USER_STAR, index);
    if (!car || index >= m_coins.GetCount())
        return;
    Coin& coin = m_coins[index];
    // A car can touch the same phantom in several frames; only the first contact counts until
    // Restart clears the state.
    if (coin.m_fState != 0.0f)
        return;
    const Tuning& t = s_tuning;
    coin.m_fState = k_PICKED;
    const KeVector4 velocity = car->GetLinVelocity();
    // The cross product with the vertical gives a level axis at right angles to the car's motion,
    // so the star tumbles along the direction of travel. A velocity of (0, 0, 10) gives (-1, 0,
    // 0). UpdateStars leaves the tumble out if the axis has no length.
    coin.m_tumbleAxis = velocity.Xyz0().Cross3(KeVector4(0.0f, 1.0f, 0.0f, 0.0f)).Normalised3();
    coin.m_tumbleAxis.w = 0.0f;

    ++m_uCollected;
    Vehicle* player = ChallengeObjects::GetPlayer(car);
    // A negative amendment takes time off. Without a player the star still counts as collected.
    if (player)
        player->GetStats().AmendTime(-t.m_freezeTimeLen.m_value);
    RaceReport::Print("stars: pick-up star %u of pattern %u, %u of %u", coin.m_uStar, coin.m_uPattern, m_uCollected,
                      m_coins.GetCount());

    // Looks for a star of the same pattern that is still waiting and stops at the first. This
    // star's state was set above; were that done after the scan, the star would find itself and no
    // pattern could complete.
    unsigned int waiting = 0;
    for (unsigned int i = 0; i < m_coins.GetCount() && !waiting; ++i)
        waiting = m_coins[i].m_uPattern == coin.m_uPattern && m_coins[i].m_fState == 0.0f;
    if (!waiting)
    {
        // Chains of one to four patterns use the first four texts, and longer chains repeat the
        // fifth.
        PostMessage(k_CHAIN_TEXTS[m_uChainCount < 4 ? m_uChainCount : 4]);
        ++m_uChainCount;
        ++m_uChainPattern;
        if (player)
            player->GetStats().AmendTime(-t.m_chainFreezeTimeLen.m_value);
        RaceReport::Print("stars: pattern %u completed, chain %u", coin.m_uPattern, m_uChainCount);
    }
    // m_uChainPattern is the pattern expected next. Leaving pattern 0 unfinished and taking a star
    // of pattern 1 gives 1 > 0, so the chain restarts from pattern 1. Completion must be handled
    // first: it moves the expected number on, so finishing the expected pattern does not count as
    // a break.
    if (coin.m_uPattern > m_uChainPattern)
    {
        RaceReport::Print("stars: chain broken at pattern %u (expected %u)", coin.m_uPattern, m_uChainPattern);
        m_uChainPattern = coin.m_uPattern;
        m_uChainCount = 0;
    }

    // Stars taken one after another play a rising pitch.
    if (m_uLastStar != 0 && coin.m_uStar != m_uLastStar + 1)
        m_fPassPitch = 1.0f;
    m_uLastStar = coin.m_uStar;
    if (m_passSound.GetCount())
    {
        // Works out which stream TriggerNext is about to use, wrapping from the last to the first,
        // so the pitch has to be set before the trigger.
        const unsigned int next = (m_passSound.GetLastIndex() + 1) % m_passSound.GetCount();
        if (KeAudioStream* stream = m_passSound.GetStream(next))
            stream->m_params.m_fPitch = m_fPassPitch;
        m_passSound.TriggerNext(1.0f);
    }
    m_fPassPitch += 0.005f;

    // Starts the countdown that UpdateStars runs down. It lasts as long as a posted message, so
    // the final pattern's chain text has its time before the all-collected text appears.
    if (m_uCollected == m_coins.GetCount())
        m_fAllCollectedDelay = t.m_messageTime.m_value;
    if (m_emitter)
    {
        // The star's model is still in place here, because UpdateStars hides it later, so its
        // present matrix gives the position of the burst.
        m_emitter->m_matrix = ChallengeObjects::GetInstanceMatrix(coin.m_pStarNode, coin.m_uStarInstance, coin.m_placed);
        m_emitter->m_velocity = velocity;
        m_emitter->m_velocityGiven = 1;
        m_emitter->SetEnabled(1, 1);
        m_emitter->ReTrigger();
    }
    if (GameSaveDataProgress* progress = CurrentProgress())
        progress->GetStats().IncValue(GameSaveDataStats::Type(k_STAT_STARS), 1.0f);
    UpdateCollectedCoinsHUD();
}

// The all-collected text goes out under its own message id and every other text under the chain
// id. The log in m_posted lasts until RestartStars empties it.
void StateModeCollectCoins::PostMessage(unsigned int text)
{
    m_posted.Add(text);
    ChallengeObjects::PostTimed(text, s_tuning.m_messageTime.m_value, text == k_ALL_COLLECTED_TEXT
                                                                          ? k_ALL_COLLECTED_MESSAGE
                                                                          : k_CHAIN_MESSAGE);
}

void StateModeCollectCoins::UpdateCollectedCoinsHUD()
{
    // The returned text is kept so that GetCounterText and the restart report can give what the
    // row shows.
    m_counterText = ChallengeObjects::PostCounter(k_COUNTER_STRING, k_COUNTER_FORMAT, m_uCollected, m_coins.GetCount(),
                                                  k_COUNTER_MESSAGE, k_COUNTER_ICON);
}

void StateModeCollectCoins::OnRespotStateEnd()
{
    UpdateCollectedCoinsHUD();
}

void StateModeCollectCoins::OnUpdate()
{
    StateModeTimeTrial::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    const GameSaveDataProgress* progress = CurrentProgress();
    // Without a progress record the difficulty falls back to 0, which selects the easy size.
    UpdateStars(m_fFrameTime, progress ? progress->GetLastDifficulty() : 0u);
}

void StateModeCollectCoins::UpdateStars(float dt, unsigned int difficulty)
{
    const Tuning& t = s_tuning;
    const float size = difficulty == 0   ? t.m_easySize.m_value
                       : difficulty == 1 ? t.m_mediumSize.m_value
                       : difficulty == 2 ? t.m_hardSize.m_value
                                         : t.m_expertSize.m_value;
    const float animTime = t.m_pickupAnimTime.m_value;
    for (unsigned int i = 0; i < m_coins.GetCount(); ++i)
    {
        Coin& coin = m_coins[i];
        // The value from before this frame's dt drives the whole step, so a picked star begins its
        // flight practically at ground level.
        const float state = coin.m_fState;
        // Runs once per pick-up: hiding the star makes the test fail in later frames. The
        // collected model takes over the star's current matrix, so the turn carries on without a
        // jump.
        if (state > 0.0f && coin.m_pStarNode && ChallengeObjects::GetInstanceVisible(coin.m_pStarNode, coin.m_uStarInstance))
        {
            const KeMatrix4 now = ChallengeObjects::GetInstanceMatrix(coin.m_pStarNode, coin.m_uStarInstance, coin.m_placed);
            ChallengeObjects::SetInstanceVisible(coin.m_pStarNode, coin.m_uStarInstance, 0);
            if (coin.m_pCollectedNode)
            {
                ChallengeObjects::SetInstanceMatrix(coin.m_pCollectedNode, coin.m_uCollectedInstance, now);
                ChallengeObjects::SetInstanceVisible(coin.m_pCollectedNode, coin.m_uCollectedInstance, 1);
            }
        }
        KeSceneNodeEntity* node = state > 0.0f ? coin.m_pCollectedNode : coin.m_pStarNode;
        const unsigned int instance = state > 0.0f ? coin.m_uCollectedInstance : coin.m_uStarInstance;
        // Skips a picked star that has no collected model, and one whose flight is over.
        if (!node || !ChallengeObjects::GetInstanceVisible(node, instance))
            continue;
        float spin = 1.0f;
        float lift = 0.0f;
        float tumble = 0.0f;
        if (state > 0.0f)
        {
            // The first test also covers an animation time of 0, where any picked state is already
            // past the end; the second avoids dividing by that 0. Once hidden, the star is skipped
            // and its state stops growing.
            if (state > animTime || (animTime > 0.0f && state / animTime >= 1.0f))
            {
                ChallengeObjects::SetInstanceVisible(node, instance, 0);
            }
            else
            {
                coin.m_fState = state + dt;
                const float jump = t.m_pickupJumpTime.m_value;
                // Rises in a straight line and then holds: with 30 m and 0.6 s the star is 15 m up
                // after 0.3 s and stays at 30 m from 0.6 s to the end. A jump time of 0 takes the
                // first branch, as the state is above 0 here.
                lift = t.m_pickupHeightOffset.m_value * (state > jump ? 1.0f : state / jump);
                tumble = t.m_pickupSpinMul.m_value;
                spin = 0.0f;
            }
        }
        KeMatrix4 m = ChallengeObjects::GetInstanceMatrix(node, instance, coin.m_placed);
        // The rotation builds up in the instance matrix from frame to frame, so last frame's size
        // has to come out first; otherwise a size of 1.4 would become 1.96 on the next frame.
        // Clearing the position keeps the turns below from swinging the star around the world
        // origin.
        for (unsigned int r = 0; r < 3; ++r)
            m.r[r] = m.r[r].Normalised3();
        m.r[3] = KeVector4(0.0f, 0.0f, 0.0f, 1.0f);
        if (spin != 0.0f)
            m = m * KeMatrix4::RotationY(spin * dt * k_PI);
        if (tumble != 0.0f && coin.m_tumbleAxis.LengthSquared3() > 0.0f)
            m = m * KeMatrix4::RotationAxisAngle(coin.m_tumbleAxis, tumble * dt * k_PI);
        for (unsigned int r = 0; r < 3; ++r)
        {
            m.r[r] = m.r[r] * size;
            m.r[r].w = 0.0f;
        }
        // The height is rebuilt from the placed position every frame, so lift and offset do not
        // add up over time. The half extent raises the model by half its height, and the offset
        // grows with size: 0.45 at size 1.4 gives 0.63 m.
        m.r[3] = coin.m_placed.r[3];
        m.r[3].y += lift + node->m_boundsHalfExtents.y + size * t.m_coinOffset.m_value;
        m.r[3].w = 1.0f;
        ChallengeObjects::SetInstanceMatrix(node, instance, m);
    }
    // The countdown ends at or below 0, which is also the idle state, so the message is posted
    // once per full collection.
    if (m_fAllCollectedDelay > 0.0f)
    {
        m_fAllCollectedDelay -= dt;
        if (m_fAllCollectedDelay <= 0.0f)
        {
            PostMessage(k_ALL_COLLECTED_TEXT);
            RaceReport::Print("stars: all collected");
        }
    }
}

void StateModeCollectCoins::OnRestart()
{
    StateModeTimeTrial::OnRestart();
    RestartStars(ChallengeObjects::GetPlayer(nullptr));
}

// Hands the whole bonus to AmendTime as a positive amount, which the pick-ups then work off.
// Nothing here clears an earlier amendment, so calling this twice charges the bonus twice. The
// counts are reset before the counter row is posted so that it shows zero collected.
void StateModeCollectCoins::RestartStars(Vehicle* player)
{
    for (unsigned int i = 0; i < m_coins.GetCount(); ++i)
        m_coins[i].Restart();
    if (player)
        player->GetStats().AmendTime(m_fTotalBonus);
    ChallengeObjects::UpdateAmendMessage();
    m_uLastStar = 0;
    m_fPassPitch = 1.0f;
    m_uCollected = 0;
    m_fAllCollectedDelay = -1.0f;
    m_uChainPattern = 0;
    m_uChainCount = 0;
    m_posted.RemoveAll();
    UpdateCollectedCoinsHUD();
    RaceReport::Print("stars: restart, %s, amendment %.2f s", ChallengeObjects::ToText(m_counterText).GetText()
                                                                  ? ChallengeObjects::ToText(m_counterText).GetText()
                                                                  : "",
                      double(player ? player->GetStats().m_fTimeAmend : 0.0f));
}

void StateModeCollectCoins::OnFinishGame()
{
    Vehicle* player = ChallengeObjects::GetPlayer(nullptr);
    RaceReport::Print("stars: finish, collected %u of %u, amendment %.2f s from %.2f s", m_uCollected,
                      m_coins.GetCount(), double(player ? player->GetStats().m_fTimeAmend : 0.0f),
                      double(m_fTotalBonus));
    // The achievement needs both a stage that will count as completed and a full collection; a
    // player must exist to ask about the first.
    if (!player || !player->GetStats().GetWillCompleteStage() || m_uCollected != m_coins.GetCount())
        return;
    if (GameSaveDataProgress* progress = CurrentProgress())
        progress->GetAchievements().CompleteAchievement(k_ACHIEVEMENT, GameSaveDataAchievements::PRESENT_TOAST);
}
