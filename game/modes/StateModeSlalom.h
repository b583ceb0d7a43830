#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsGapVariable.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "game/modes/ChallengeObjects.h"
#include "game/modes/StateModeTimeTrial.h"

class KeRenderTexture;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;
class TrackSideObjectsSection;

// The slalom challenge (state 10, "slalom"): single poles on the road at
// random gaps, each to be passed on its required side without touching it;
// the required side alternates with the placement attempt. Each pole is judged
// once, when the car reaches its distance along the stage: a clean pass on
// its side plays the pass sound, anything else the fail sound. No counter, no
// amendment, no achievement: the run's result is its time.
//
// Sides follow the AI spline's frames, whose +X points to the driver's left
// (right-handed, Y up, Z along the road; the tracker's ratio across the road
// falls towards it): type 1 is passed with the car on its pole's +X side, the
// driver's left of it, type 0 on the -X side, the driver's right. Placement
// runs on the track-load thread; the rest on the game thread.
class StateModeSlalom : public StateModeTimeTrial, public KeCollisionListener
{
public:
    enum PoleType : unsigned int
    {
        POLE_PASS_RIGHT = 0,  // passed on the pole's -X side, the driver's right of it (t < 0)
        POLE_PASS_LEFT = 1,   // passed on the pole's +X side, the driver's left of it (t > 0)
    };

    struct SlalomPoleDescription
    {
        unsigned int m_uPoleType = 0;
        KeSceneNodeDefEntity* m_pDefinition = nullptr;  // held by its pack
        KeRenderTexture* m_pTexture = nullptr;
        unsigned int m_uUserType = ChallengeObjects::USER_SLALOM_POLE;
        unsigned int m_uBodyNode = 0xFFFFFFFFu;
    };

    struct SlalomPoleInstance
    {
        float m_fDistance = 0.0f;
        unsigned int m_uInstance = 0;
        KeSceneNodeEntity* m_pNode = nullptr;
        const SlalomPoleDescription* m_pDescription = nullptr;
        KeMatrix4 m_placed;
        KeMatrix4 m_edge;  // the frame at the pole's distance on the road's +X edge

        // Shows the pole at its placed matrix.
        void Restart();
    };

    // The exposed variables, "Game/Gamemode/Slalom/...", in registration order.
    struct Tuning
    {
        KeExposedVarsGapVariable m_general{"Game/Gamemode/Slalom/General"};
        KeExposedVarsF32Variable m_minGap{"Game/Gamemode/Slalom/Minimum Gap Between Poles", 40.0f, 1.0f, 1000.0f, 1.0f};
        KeExposedVarsF32Variable m_maxGap{"Game/Gamemode/Slalom/Maximum Gap Between Poles", 45.0f, 1.0f, 1000.0f, 1.0f};
        KeExposedVarsF32Variable m_widthToUse{"Game/Gamemode/Slalom/Track Width To Use To Place Poles", 0.3f, 0.0f, 1.5f,
                                              0.1f};
        // Registered; the mode does not read them.
        KeExposedVarsF32Variable m_timerModification{"Game/Gamemode/Slalom/Timer Time Modification Length", 0.5f, 0.0f,
                                                     10.0f, 0.1f};
        KeExposedVarsF32Variable m_missedMultiplier{"Game/Gamemode/Slalom/Missed Pole Time Multiplier", 2.0f, 0.0f,
                                                    10.0f, 0.1f};
    };
    static Tuning& GetTuning();

    static const char* const k_POLE_ENTITY;
    static const char* const k_PASS_SOUND;
    static const char* const k_FAIL_SOUND;

    StateModeSlalom();
    ~StateModeSlalom() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    // The poles' bodies join the race's physics world even when the stage's
    // scenery is not in a scene (runs without drawing).
    void OnLoadingFinished() override;
    void OnCreateThread(TrackGen& gen, Track& track, TrackCollision& collision) override;
    void OnRestart() override;
    void OnAddResult(const KeCollisionResultInfo& info) override;

    // The two descriptions and the sounds from the loaded packs; 1 when poles
    // can be placed.
    unsigned int CreateSlalomPoleDescriptions();
    // The two descriptions over definition (tests give their own).
    void SetPoleDefinition(KeSceneNodeDefEntity* definition);
    // Lays the poles along stage, drawing from random.
    void PlacePoles(const ChallengeObjects::Stage& stage, KeCoreRandom& random);
    void CreatePole(const KeMatrix4& pole, const KeMatrix4& edge, float distance, PoleType type,
                    TrackSideObjectsSection& section, SlalomPoleInstance& record);
    // M stands along the surface normal n and keeps its heading.
    void OrientateToSurface(const KeVector4& normal, KeMatrix4& ioMatrix) const;
    // Judges the next pole once player reaches its distance (at most one a call).
    void JudgeNextPole(Vehicle* player);
    void OnPolePassed(SlalomPoleInstance& pole);
    // The restart's part: judging starts again from pole 0 (poles stay).
    void ResetJudging();
    // Which side of pole a car at position is on: > 0 its +X (edge) side, < 0
    // the other, 0 on the line through it or for a degenerate pole.
    static float GetSide(const SlalomPoleInstance& pole, const KeVector4& position);

    const KeCoreArray<SlalomPoleInstance>& GetPoles() const { return m_poles; }
    unsigned int GetNextPole() const { return m_uNextPole; }
    unsigned int GetTouched() const { return m_uTouched; }
    unsigned int GetPassCount() const { return m_uPasses; }
    unsigned int GetFailCount() const { return m_uFails; }
    KeAudioGroup& GetSounds() { return m_sounds; }

private:
    void Fail();

    KeCoreArray<SlalomPoleDescription> m_descriptions;
    KeCoreArray<SlalomPoleInstance> m_poles;
    unsigned int m_uNextPole;
    unsigned int m_uTouched;
    KeAudioGroup m_sounds;
    unsigned int m_uPasses;  // for the report
    unsigned int m_uFails;
};
