#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeExposedVarsBaseVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsGapVariable.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "game/modes/ChallengeObjects.h"
#include "game/modes/StateModeTimeTrial.h"

class KeRenderTexture;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;
class TrackSideObjectsSection;

// The skill gates' exposed variables, "Game/Gamemode/SkillGates/...", in
// registration order. They live in this header so that the product setup
// (SetGateWidth, SetGatePenalty, SetGateHeight) reaches them without linking
// the modes. Distances and widths in metres, penalties in seconds.
struct StateModeSkillGatesTuning
{
    KeExposedVarsGapVariable m_general{"Game/Gamemode/SkillGates/General"};
    KeExposedVarsF32Variable m_minGap{"Game/Gamemode/SkillGates/Minimum Gap Between Gates", 100.0f, 1.0f, 1000.0f,
                                      1.0f};
    KeExposedVarsF32Variable m_maxGap{"Game/Gamemode/SkillGates/Maximum Gap Between Gates", 120.0f, 10.0f, 1000.0f,
                                      1.0f};
    KeExposedVarsF32Variable m_minOffset{"Game/Gamemode/SkillGates/Minimum Gate Offset From Racing Line", 0.0f, 0.0f,
                                         10.0f, 0.1f};
    // Its default lies below its minimum; the default is the value used.
    KeExposedVarsF32Variable m_maxOffset{"Game/Gamemode/SkillGates/Maximum Gate Offset From Racing Line", 5.0f, 10.0f,
                                         1000.0f, 1.0f};
    KeExposedVarsF32Variable m_width[4] = {
        {"Game/Gamemode/SkillGates/Easy Gate Width", 7.0f, 1.0f, 15.0f, 0.1f},
        {"Game/Gamemode/SkillGates/Medium Gate Width", 7.0f, 1.0f, 15.0f, 0.1f},
        {"Game/Gamemode/SkillGates/Hard Gate Width", 7.0f, 1.0f, 15.0f, 0.1f},
        {"Game/Gamemode/SkillGates/Expert Gate Width", 7.0f, 1.0f, 15.0f, 0.1f}};
    KeExposedVarsF32Variable m_height{"Game/Gamemode/SkillGates/Gate Height", 3.0f, 1.0f, 10.0f, 0.1f};
    KeExposedVarsF32Variable m_offTrack{"Game/Gamemode/SkillGates/Gate Off Track", 0.25f, 0.0f, 10.0f, 0.1f};
    KeExposedVarsF32Variable m_missedPenalty{"Game/Gamemode/SkillGates/Missed Gate Time Addition", 0.8f, 0.0f, 10.0f,
                                             0.01f};
    KeExposedVarsF32Variable m_collidedPenalty{"Game/Gamemode/SkillGates/Collided Gate Time Addition", 0.4f, 0.0f,
                                               10.0f, 0.01f};
    // The trailing blank is part of the name.
    KeExposedVarsF32Variable m_stopBeforeEnd{"Game/Gamemode/SkillGates/Distance To Stop Before End ", 2.5f, 0.0f,
                                             40.0f, 0.1f};
    KeExposedVarsF32Variable m_warnDecalDistance{"Game/Gamemode/SkillGates/Distance Between Warn Decals", 2.5f, 0.0f,
                                                 1000.0f, 0.01f};
    KeExposedVarsF32Variable m_decalScale{"Game/Gamemode/SkillGates/scale for decal", 0.17f, 0.0f, 3.0f, 0.01f};
};

// The skill gates challenge (state 6, "skillgates"): gates of two poles and a
// bar across their tops stand across the road at random gaps, each shifted
// sideways off the racing line; the car must pass between the poles of every
// gate. A missed gate costs the missed penalty, a touched one the collided
// penalty, both as time amendments. A dot trail leads through the gates'
// centres; a counter row shows the gates passed cleanly, a sixth of them in a
// row brings praise, all of them a final message and achievement 11.
//
// Each gate has four layouts, one per difficulty, computed at load; the
// player's current difficulty is shown and judged, and a change of difficulty
// during the race switches at once. Offsets are along the racing-line frame's
// X axis (the driver's left in this engine's right-handed frames).
//
// Placement (OnCreateThread) runs on the track-load thread and touches only
// the gates, the sounds, the first stage generator and the side-object
// sections; the rest runs on the game thread, OnAddResult inside the physics
// step.
class StateModeSkillGates : public StateModeTimeTrial, public KeCollisionListener
{
public:
    static constexpr unsigned int k_DIFFICULTIES = 4;

    enum ePart : unsigned int
    {
        PART_RIGHT_POLE = 0,  // at centre + width / 2
        PART_LEFT_POLE = 1,   // at centre - width / 2
        PART_TOP_BAR = 2,
        PART_COUNT = 3
    };

    // One part of a gate: its placement and its matrix per difficulty.
    struct GatePart
    {
        unsigned int m_uInstance = 0;
        KeSceneNodeEntity* m_pNode = nullptr;  // null: not made
        KeMatrix4 m_matrices[k_DIFFICULTIES];
    };

    struct GateInstance
    {
        float m_fDistance = 0.0f;      // along the stage
        float m_fCentreOffset = 0.0f;  // easy layout's centre from the racing line
        GatePart m_parts[PART_COUNT];

        // Shows the gate in the layout of difficulty (3 and above: expert).
        void Restart(unsigned int difficulty);
    };

    // The definitions a placement uses (tests give their own).
    struct Assets
    {
        KeSceneNodeDefEntity* m_pPole = nullptr;
        KeSceneNodeDefEntity* m_pTopBar = nullptr;
        unsigned int m_uTopBarBody = 0xFFFFFFFFu;  // the bar's hooked model
    };

    typedef StateModeSkillGatesTuning Tuning;
    static inline Tuning ms_tuning;
    // Placement version; the product runs 2 (poles may stand Gate Off Track
    // beyond the road edge, and the side spans all of [-1, 1]).
    static inline unsigned int ms_ver = 1;

    // Product configuration, each value written and marked changed. A
    // difficulty above 3 changes nothing.
    static void SetGateWidth(float width, unsigned int difficulty)
    {
        if (difficulty >= k_DIFFICULTIES)
            return;
        ms_tuning.m_width[difficulty].m_value = width;
        KeExposedVarsBaseVariable::MakeDirty();
    }
    static void SetGatePenalty(float collided, float missed)
    {
        ms_tuning.m_collidedPenalty.m_value = collided;
        KeExposedVarsBaseVariable::MakeDirty();
        ms_tuning.m_missedPenalty.m_value = missed;
        KeExposedVarsBaseVariable::MakeDirty();
    }
    static void SetGateHeight(float height)
    {
        ms_tuning.m_height.m_value = height;
        KeExposedVarsBaseVariable::MakeDirty();
    }

    // UI ids (name hashes of the UI resources' entries).
    static constexpr unsigned int k_COUNTER_STRING = 0x3E927BF7u;
    static constexpr unsigned int k_COUNTER_FORMAT = 0x6FFCDB0Bu;
    static constexpr unsigned int k_COUNTER_MESSAGE = 0x8C016A51u;
    static constexpr unsigned int k_COUNTER_ICON = 0xF2FE1C83u;
    static constexpr unsigned int k_STREAK_TEXTS[5] = {0x14F1AA60u, 0x58CFFC22u, 0xDB20402Bu, 0xBBA5CB18u,
                                                       0x36613184u};
    static constexpr unsigned int k_STREAK_MESSAGE = 0x7F12DBC4u;
    static constexpr unsigned int k_ALL_PASSED_TEXT = 0x32558022u;
    static constexpr unsigned int k_ALL_PASSED_MESSAGE = 0x0C94DF93u;
    static constexpr unsigned int k_ACHIEVEMENT = 11;
    static const char* const k_POLE_ENTITY;
    static const char* const k_TOP_BAR_ENTITY;
    static const char* const k_PASS_SOUND;
    static const char* const k_FAIL_SOUND;

    StateModeSkillGates();
    ~StateModeSkillGates() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnRespotStateEnd() override;
    // The gates' bodies join the race's physics world even when the stage's
    // scenery is not in a scene (runs without drawing).
    void OnLoadingFinished() override;
    void OnCreateThread(TrackGen& gen, Track& track, TrackCollision& collision) override;
    void OnRestart() override;
    void OnFinishGame() override;
    void OnAddResult(const KeCollisionResultInfo& info) override;

    // The definitions and the two sounds from the loaded packs; 1 when gates
    // can be made (a pole and both sounds).
    unsigned int CreateGateDescription();
    // Lays the gates and the trail along stage, drawing from random.
    void PlaceGates(const ChallengeObjects::Stage& stage, KeCoreRandom& random, const Assets& assets);
    // The bar over the two poles' tops for a gate of width (m).
    void SetTopBarGateMatrix(KeMatrix4& outMatrix, const KeMatrix4& right, const KeMatrix4& left, float width) const;
    // The dot trail from start through every gate's centre.
    void PlaceHelperDecals(const ChallengeObjects::Stage& stage, float start);
    // Every gate in the layout of difficulty.
    void UpdateGatePositions(unsigned int difficulty);
    // Judges the next gate once player has reached it (at most one a call).
    void JudgeNextGate(Vehicle* player);
    void OnGatePassed(GateInstance& gate);
    void OnGateFailed(GateInstance& gate, Vehicle* player);
    // Counter row and, on a streak of whole sixths, its message.
    void UpdateCompletedGatesHUD();
    // The streak message text for streak gates in a row of total, or 0.
    unsigned int GetGatesCompleteHUDMessage(unsigned int streak, unsigned int total) const;
    // The all-passed message once every gate (at least one) is passed.
    void UpdateAllPassed();
    // The restart's part, for difficulty.
    void RestartGates(unsigned int difficulty);

    const KeCoreArray<GateInstance>& GetGates() const { return m_gates; }
    unsigned int GetPassedCount() const { return m_passed.GetCount(); }
    unsigned int GetNextGate() const { return m_uNextGate; }
    unsigned int GetNextGateTouched() const { return m_uNextGateTouched; }
    unsigned int GetStreak() const { return m_uStreak; }
    unsigned int GetShownDifficulty() const { return m_uShownDifficulty; }
    const KeStringT<unsigned short>& GetCounterText() const { return m_gatesText; }
    KeAudioGroup& GetSounds() { return m_sounds; }
    // Text ids posted at the centre of the HUD so far this run (report, tests).
    const KeCoreArray<unsigned int>& GetPostedMessages() const { return m_posted; }

private:
    void CreateGate(float centre, const KeMatrix4* right, const KeMatrix4* left, const KeMatrix4* top,
                    float distance, TrackSideObjectsSection& section, GateInstance& gate);
    void HookParts(KeSceneNodeEntity* node, unsigned int instance, const KeSceneNodeDefEntity* definition,
                   unsigned int onlyRecord, unsigned int gateIndex);
    void PostMessage(unsigned int text, unsigned int messageId);

    KeStringT<unsigned short> m_gatesText;
    Assets m_assets;
    KeVector4 m_poleMin, m_poleMax;  // local boxes of the definitions (zero without one)
    KeVector4 m_topMin, m_topMax;
    KeAudioGroup m_sounds;
    KeCoreArray<GateInstance> m_gates;
    KeCoreArray<GateInstance*> m_passed;
    unsigned int m_uNextGate;
    unsigned int m_uNextGateTouched;
    unsigned int m_uAllPassedShown;
    unsigned int m_uStreak;
    unsigned int m_uShownDifficulty;
    KeCoreArray<unsigned int> m_posted;
};
