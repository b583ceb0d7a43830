#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsU32Variable.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "game/modes/ChallengeObjects.h"
#include "game/modes/StateModeTimeTrial.h"

class KeParticleEmitter;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;

// The turbo challenge's exposed variables, "Game/Gamemode/Turbo/...", in
// registration order. They live in this header so that the product setup (SetTurboSize) reaches
// them without linking the modes.
struct StateModeTurboTuning
{
    KeExposedVarsF32Variable m_turboOffset{"Game/Gamemode/Turbo/Turbo Offset", 1.4f, 0.0f, 10.0f, 0.01f};
    KeExposedVarsF32Variable m_turboScale{"Game/Gamemode/Turbo/Turbo Scale", 1.2f, 0.0f, 10.0f, 0.01f};
    KeExposedVarsF32Variable m_minTurboDist{"Game/Gamemode/Turbo/Min Turbo Dist", 100.0f, 0.0f, 1000.0f, 0.01f};
    KeExposedVarsF32Variable m_maxTurboDist{"Game/Gamemode/Turbo/Max Turbo Dist", 300.0f, 0.0f, 1000.0f, 0.01f};
    KeExposedVarsF32Variable m_turboSpeed{"Game/Gamemode/Turbo/Turbo Speed", -1.0f, -1.0f, 1000.0f, 0.01f};
    KeExposedVarsF32Variable m_warnDecalDistance{"Game/Gamemode/Turbo/Distance Between Warn Decals", 2.5f, 0.0f,
                                                 1000.0f, 0.01f};
    KeExposedVarsF32Variable m_decalScale{"Game/Gamemode/Turbo/Decal Scale", 0.17f, 0.0f, 4.0f, 0.01f};
    KeExposedVarsU32Variable m_numDecals{"Game/Gamemode/Turbo/Num Decals", 30, 0, 100, 1};
};

// The turbo challenge (state 7, "turbo"): turbo bottles standing on the racing
// line at random intervals; driving through one gives that car one more turbo
// charge, and a counter row shows collected and total bottles. No time is
// amended: the bottles pay off through the boosts. At every restart the
// player's car gets the geared top speed override (Turbo Speed) when one is set.
//
// The layout draws from a generator of the mode's own seeded 12345, so it
// depends on the stage's shape alone, not its seed. Placement (OnCreateThread)
// runs on the track-load thread; the rest on the game thread.
class StateModeTurbo : public StateModeTimeTrial, public KeCollisionListener
{
public:
    // One placed bottle.
    struct Turbo
    {
        KeMatrix4 m_placed;                 // tilted, turned, on the ground
        float m_fState = 0.0f;              // 0 waiting; seconds since the pick-up (from 1e-7)
        unsigned int m_uBottleInstance = 0;
        unsigned int m_uDecalInstance = 0;
        KeSceneNodeEntity* m_pBottleNode = nullptr;
        KeSceneNodeEntity* m_pDecalNode = nullptr;  // null: no decal entity

        // Back to waiting at its placed matrix, its decal shown.
        void Restart();
    };

    // The definitions a placement uses (tests give their own).
    struct Assets
    {
        KeSceneNodeDefEntity* m_pBottle = nullptr;
        KeSceneNodeDefEntity* m_pDecal = nullptr;
        unsigned int m_uPhantomNode = 0xFFFFFFFFu;
    };

    typedef StateModeTurboTuning Tuning;
    static inline Tuning ms_tuning;

    // Product configuration: bottle scale, height (m) above its place and the
    // geared top speed override (mph; 0 or below: none), written over Turbo
    // Scale, Turbo Offset and Turbo Speed, each marked changed.
    static void SetTurboSize(float scale, float offset, float speed)
    {
        ms_tuning.m_turboScale.m_value = scale;
        KeExposedVarsBaseVariable::MakeDirty();
        ms_tuning.m_turboOffset.m_value = offset;
        KeExposedVarsBaseVariable::MakeDirty();
        ms_tuning.m_turboSpeed.m_value = speed;
        KeExposedVarsBaseVariable::MakeDirty();
    }

    // UI ids (name hashes of the UI resources' entries).
    static constexpr unsigned int k_COUNTER_STRING = 0xC9569DE0u;
    static constexpr unsigned int k_COUNTER_FORMAT = 0x6FFCDB0Bu;
    static constexpr unsigned int k_COUNTER_MESSAGE = 0x0E329518u;
    static constexpr unsigned int k_COUNTER_ICON = 0x4B893246u;
    static constexpr unsigned int k_EMITTER_HASH = 0xBEFE7A86u;
    static constexpr unsigned int k_ACHIEVEMENT = 12;
    static constexpr unsigned int k_SEED = 12345;
    // The lean every bottle shares: -31.5 degrees about the world X axis.
    static constexpr float k_TILT[4] = {-0.27144045f, 0.0f, 0.0f, 0.9624552f};
    static const char* const k_BOTTLE_ENTITY;
    static const char* const k_DECAL_ENTITY;

    StateModeTurbo();
    ~StateModeTurbo() override;

    void OnUpdate() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnRespotStateEnd() override;
    // The bottles' phantoms join the race's collision world even when the
    // stage's scenery is not in a scene (runs without drawing).
    void OnLoadingFinished() override;
    void OnCreateThread(TrackGen& gen, Track& track, TrackCollision& collision) override;
    void OnRestart() override;
    void OnFinishGame() override;
    void OnAddResult(const KeCollisionResultInfo& info) override;

    // Lays the bottles along stage from the mode's generator, with assets.
    void PlaceBottles(const ChallengeObjects::Stage& stage, const Assets& assets);
    // The rotation of a bottle turned angle (radians) about the vertical, then
    // leaning by k_TILT; position kept from frame.
    static KeMatrix4 Orientate(const KeMatrix4& frame, float angle);
    void UpdateCollectedTurboHUD();
    // Every running frame: waiting bottles spin half a turn a second at Turbo
    // Scale and Turbo Offset; picked ones stay hidden. dt in seconds.
    void UpdateBottles(float dt);
    // Puts every bottle back and the count to 0; gives player the override.
    void RestartBottles(Vehicle* player);

    const KeCoreArray<Turbo>& GetBottles() const { return m_bottles; }
    unsigned int GetCollectedCount() const { return m_uCollected; }
    const KeStringT<unsigned short>& GetCounterText() const { return m_counterText; }
    KeCoreRandom& GetRandom() { return m_random; }

private:
    KeCoreArray<Turbo> m_bottles;
    KeCoreRandom m_random;
    unsigned int m_uCollected;
    unsigned int m_uCharges;  // charges given, for the report
    KeStringT<unsigned short> m_counterText;
    KeCoreRefPtr<KeParticleEmitter> m_emitter;
    unsigned int m_uPhantomNode;
};
