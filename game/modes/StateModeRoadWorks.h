#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeExposedVarsBaseVariable.h"
#include "engine/app/KeExposedVarsCurveVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsGapVariable.h"
#include "engine/app/KeExposedVarsU32Variable.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "game/modes/ChallengeObjects.h"
#include "game/modes/StateModeTimeTrial.h"

class KeCollisionObject;
class KeRenderTexture;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;
class TSOObject;
class TrackSideObjectsSection;

// The default samples of the road works' curves (over x 0 to 1).
struct StateModeRoadWorksCurves
{
    static constexpr float k_CONE_WIDTH_BLEND[2] = {0.0f, 1.0f};
    static constexpr float k_TWO_SIDED_1[9] = {0.0f, 0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f};
    static constexpr float k_TWO_SIDED_2[10] = {0.0f, 0.0f, 0.1f, 0.9f, 1.0f, 1.0f, 0.9f, 0.1f, 0.0f, 0.0f};
    static constexpr float k_TWO_SIDED_3[5] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
};

// The road works' exposed variables, "Game/Gamemode/Roadworks/...", in
// registration order. They live in this header so that the product setup
// (SetTwoLaneClosureWidth) reaches them without linking the modes. Distances
// and widths in metres, times in seconds, unless the comment says otherwise.
struct StateModeRoadWorksTuning
{
    typedef StateModeRoadWorksCurves C;
    KeExposedVarsGapVariable m_general{"Game/Gamemode/Roadworks/General"};
    KeExposedVarsF32Variable m_minGap{"Game/Gamemode/Roadworks/Minimum Gap Between Roadwork sections", 100.0f, 10.0f,
                                      1000.0f, 1.0f};
    KeExposedVarsF32Variable m_maxGap{"Game/Gamemode/Roadworks/Maximum Gap Between Roadwork sections", 120.0f, 10.0f,
                                      1000.0f, 1.0f};
    KeExposedVarsF32Variable m_messageTime{"Game/Gamemode/Roadworks/Message Time", 1.0f, 0.0f, 30.0f, 0.01f};
    KeExposedVarsF32Variable m_extraCheckDistance{
        "Game/Gamemode/Roadworks/Extra Distance Added After Roadwork To Check For Completion", 5.0f, 0.0f, 30.0f, 1.0f};
    KeExposedVarsF32Variable m_freeBeforeFinish{"Game/Gamemode/Roadworks/Roadwork Free Gap Before Finish Line Distance",
                                                50.0f, 0.0f, 100.0f, 1.0f};
    KeExposedVarsF32Variable m_warnDecalDistance{"Game/Gamemode/Roadworks/Distance Between Warn Decals", 2.5f, 0.0f,
                                                 1000.0f, 0.01f};
    KeExposedVarsF32Variable m_decalScale{"Game/Gamemode/Roadworks/Decal Scale", 0.17f, 0.0f, 4.0f, 0.01f};
    // Lengths (m) of the warning trails, not counts.
    KeExposedVarsF32Variable m_decalBlockageNum{"Game/Gamemode/Roadworks/Decal Blockage Num", 75.0f, 0.0f, 100.0f,
                                                1.0f};
    KeExposedVarsF32Variable m_decalConeNum{"Game/Gamemode/Roadworks/Decal Cone Num", 60.0f, 0.0f, 100.0f, 1.0f};
    KeExposedVarsGapVariable m_laneClosure{"Game/Gamemode/Roadworks/Roadwork - Lane Closure"};
    KeExposedVarsF32Variable m_coneGap{"Game/Gamemode/Roadworks/Cone Gap", 4.0f, 0.1f, 5.0f, 0.01f};
    // Share (0 to 1) of a closure's length spent tapering in.
    KeExposedVarsF32Variable m_blendShare{
        "Game/Gamemode/Roadworks/Percentage Of Cone Length It Takes To Blend Into Full Width", 0.35f, 0.0f, 1.0f, 0.01f};
    KeExposedVarsF32Variable m_conePenalty{"Game/Gamemode/Roadworks/Time Penalty For Hitting Cones", 0.1f, 0.0f, 10.0f,
                                           0.1f};
    KeExposedVarsCurveVariable m_coneWidthBlend{"Game/Gamemode/Roadworks/Cone Width Blend Curve", 2,
                                                C::k_CONE_WIDTH_BLEND, 0.0f, 1.0f};
    KeExposedVarsF32Variable m_helperDecalOffset{
        "Game/Gamemode/Roadworks/Distance Helper Decal Is Offset From Target Cone Width", 2.5f, 0.0f, 10.0f, 0.1f};
    KeExposedVarsF32Variable m_fillerSpacing{"Game/Gamemode/Roadworks/Distance Between Lane Closure Road Decals", 10.0f,
                                             0.0f, 1000.0f, 0.01f};
    // Every how many cone positions a cone carries a light.
    KeExposedVarsU32Variable m_lightInterval{"Game/Gamemode/Roadworks/Cone Interval For Adding A Light To Cone", 3, 1,
                                             10, 1};
    KeExposedVarsGapVariable m_oneSided{"Game/Gamemode/Roadworks/Roadwork - Lane Closure One Sided"};
    KeExposedVarsF32Variable m_minOneSided{"Game/Gamemode/Roadworks/Minimum Distance Of One Sided Lane Closure", 40.0f,
                                           10.0f, 1000.0f, 1.0f};
    KeExposedVarsF32Variable m_maxOneSided{"Game/Gamemode/Roadworks/Maximum Distance Of One Sided Lane Closure", 100.0f,
                                           10.0f, 1000.0f, 1.0f};
    // Shares (-1.5 to 1.5) of the half road width.
    KeExposedVarsF32Variable m_minWidthOffset{"Game/Gamemode/Roadworks/Minimum Width Offset Of Roadworks", -0.25f,
                                              -1.5f, 1.5f, 0.01f};
    KeExposedVarsF32Variable m_maxWidthOffset{"Game/Gamemode/Roadworks/Maximum Width Offset Of Roadworks", 0.25f, -1.5f,
                                              1.5f, 0.01f};
    KeExposedVarsU32Variable m_signInterval{"Game/Gamemode/Roadworks/Cone Interval At Which To Place Signs", 5, 1, 10,
                                            1};
    KeExposedVarsGapVariable m_twoSided{"Game/Gamemode/Roadworks/Roadwork - Lane Closure Two Sided"};
    KeExposedVarsF32Variable m_minTwoSided{"Game/Gamemode/Roadworks/Minimum Distance Of Two Sided Lane Closure", 60.0f,
                                           10.0f, 1000.0f, 1.0f};
    KeExposedVarsF32Variable m_maxTwoSided{"Game/Gamemode/Roadworks/Maximum Distance Of Two Sided Lane Closure", 80.0f,
                                           10.0f, 1000.0f, 1.0f};
    // Defaults above their maximum until the product setup writes 5 and 8.
    KeExposedVarsF32Variable m_minLaneWidth{"Game/Gamemode/Roadworks/Minimum Lane Width", 9.0f, 0.0f, 5.0f, 0.1f};
    KeExposedVarsF32Variable m_maxLaneWidth{"Game/Gamemode/Roadworks/Maximum Lane Width", 9.0f, 0.0f, 5.0f, 0.1f};
    KeExposedVarsF32Variable m_conePositionsScale{"Game/Gamemode/Roadworks/Cone Width Positions Scale", 0.7f, 0.0f,
                                                  1.5f, 0.1f};
    KeExposedVarsCurveVariable m_twoSidedBlend1{"Game/Gamemode/Roadworks/Two Sided Cone Blend Curve 1", 9,
                                                C::k_TWO_SIDED_1, 0.0f, 1.0f};
    // Registered for tuning; nothing reads them.
    KeExposedVarsCurveVariable m_twoSidedBlend2{"Game/Gamemode/Roadworks/Two Sided Cone Blend Curve 2", 10,
                                                C::k_TWO_SIDED_2, 0.0f, 1.0f};
    KeExposedVarsCurveVariable m_twoSidedBlend3{"Game/Gamemode/Roadworks/Two Sided Cone Blend Curve 3", 5,
                                                C::k_TWO_SIDED_3, 0.0f, 1.0f};
    KeExposedVarsF32Variable m_extraConeLength{"Game/Gamemode/Roadworks/Extra Cone Length Added To Blend To Track Edge",
                                               20.0f, 0.0f, 30.0f, 1.0f};
    KeExposedVarsU32Variable m_largeSignInterval{"Game/Gamemode/Roadworks/Cone Interval At Which To Place Large Signs",
                                                 6, 1, 10, 1};
    KeExposedVarsGapVariable m_blockage{"Game/Gamemode/Roadworks/Roadwork - Road Blockage"};
    KeExposedVarsF32Variable m_barrierGap{"Game/Gamemode/Roadworks/Barrier Gap", 2.0f, 0.1f, 5.0f, 0.01f};
    KeExposedVarsF32Variable m_barrierWidthScale{"Game/Gamemode/Roadworks/Barrier Width Scale", 1.0f, 0.0f, 2.0f,
                                                 0.01f};
    KeExposedVarsF32Variable m_blockageLength{"Game/Gamemode/Roadworks/Distance Of Roadwork", 1.0f, 1.0f, 20.0f, 1.0f};
    KeExposedVarsF32Variable m_barrierPenalty{"Game/Gamemode/Roadworks/Time Penalty For Hitting Barrier", 1.0f, 0.0f,
                                              10.0f, 0.1f};
    // Lit cones per chain (every this many lit cones one shows its flare).
    KeExposedVarsU32Variable m_maxLightChain{"Game/Gamemode/Roadworks/Max light chain", 3, 2, 10, 1};
    // Chain steps per second.
    KeExposedVarsF32Variable m_lightSpeed{"Game/Gamemode/Roadworks/Light Speed", 3.0f, 0.0f, 10.0f, 0.1f};
};

// The road works challenge (state 9, "roadworks"): road works at random gaps
// along the stage, each a road blockage (a row of barriers with one gap), a
// one-sided lane closure (cones tapering in from one edge, signs, works
// vehicles and road damage behind them) or a two-sided closure (two cone rows
// forming one lane that shifts across the road). Each is a section judged
// once the player car is past it: touching a cone or barrier costs time (once
// per object per run), and a section passed untouched, on the road, counts on
// the HUD's counter row.
//
// Lateral offsets are metres along the centre-line frame's X axis (the
// driver's left in this engine's right-handed frames). The layout
// (OnCreateThread) runs on the track-load thread and touches only the mode's
// arrays, the two stage generators, the side-object node's start rule and
// decal slots and its sections; the rest runs on the game thread, OnAddResult
// inside the physics step.
class StateModeRoadWorks : public StateModeTimeTrial, public KeCollisionListener
{
public:
    enum RoadworkType : unsigned int
    {
        ROADWORK_BLOCKAGE = 0,
        ROADWORK_ONE_SIDED = 1,
        ROADWORK_TWO_SIDED = 2,
    };

    enum RoadworkEntityType : unsigned int
    {
        ENTITY_CONE = 0,
        ENTITY_BARRIER,
        ENTITY_SIGN_CIRCULAR,
        ENTITY_SIGN_CIRCULAR_LARGE,
        ENTITY_SIGN_TRIANGLE,
        ENTITY_RUBBLE,
        ENTITY_SKIP,
        ENTITY_BULLDOZER,
        ENTITY_COUNT
    };
    static constexpr unsigned int k_NO_FILLER = 0xFFFFFFFFu;  // a filler of road damage

    struct RoadworkEntityDescription
    {
        KeSceneNodeDefEntity* m_pDefinition = nullptr;  // held by its pack
        KeRenderTexture* m_pShadow = nullptr;
        unsigned int m_uUserType = 0xFFFFFFFFu;
        unsigned int m_uBody = 0xFFFFFFFFu;
        float m_fPenalty = -1.0f;  // seconds, taken when the descriptions are made
        unsigned int m_uLightBase = 0xFFFFFFFFu;
        unsigned int m_uLightFlare = 0xFFFFFFFFu;
        KeVector4 m_boxMin, m_boxMax;  // local box
    };

    struct RoadworkEntityInstance
    {
        unsigned int m_uInstance = 0xFFFFFFFFu;
        KeSceneNodeEntity* m_pNode = nullptr;
        const RoadworkEntityDescription* m_pDescription = nullptr;
    };

    struct TrackCorner
    {
        float m_fStart = 0.0f;
        float m_fEnd = 0.0f;
    };

    // One road work as laid (report, tests, tools).
    struct Roadwork
    {
        RoadworkType m_type = ROADWORK_BLOCKAGE;
        float m_fDistance = 0.0f;  // where it was drawn
        float m_fLength = 0.0f;
        unsigned int m_uCount = 0;  // the builder's count
        unsigned int m_uCones = 0;
        unsigned int m_uBarriers = 0;
        unsigned int m_uSection = 0xFFFFFFFFu;  // its section; 0xFFFFFFFF: none
    };

    // Filler kinds still to use in one closure (at most five).
    struct FillerKinds
    {
        unsigned int m_kinds[5] = {0, 0, 0, 0, 0};
        unsigned int m_uCount = 0;
    };

    typedef StateModeRoadWorksTuning Tuning;
    static inline Tuning ms_tuning;
    // Layout version; the product runs 2, which looks at the road width.
    static inline unsigned int ms_ver = 1;

    // Product configuration: Minimum and Maximum Lane Width, each marked changed.
    static void SetTwoLaneClosureWidth(float minimum, float maximum)
    {
        ms_tuning.m_minLaneWidth.m_value = minimum;
        KeExposedVarsBaseVariable::MakeDirty();
        ms_tuning.m_maxLaneWidth.m_value = maximum;
        KeExposedVarsBaseVariable::MakeDirty();
    }

    // UI ids (name hashes of the UI resources' entries).
    static constexpr unsigned int k_COUNTER_STRING = 0x0E7356C8u;
    static constexpr unsigned int k_COUNTER_FORMAT = 0x6FFCDB0Bu;
    static constexpr unsigned int k_COUNTER_MESSAGE = 0x766FC9BAu;
    static constexpr unsigned int k_COUNTER_ICON = 0x7FAFC63Fu;
    static constexpr unsigned int k_SECTION_TEXTS[5] = {0x14F1AA60u, 0x58CFFC22u, 0xDB20402Bu, 0xBBA5CB18u,
                                                        0x36613184u};
    static constexpr unsigned int k_SECTION_MESSAGE = 0x339B0A40u;
    static constexpr unsigned int k_PERFECT_TEXT = 0x32558022u;
    static constexpr unsigned int k_ACHIEVEMENT = 13;
    // Texture name hashes: the sign's face and its mirror, the cone and its muddy twin.
    static constexpr unsigned int k_SIGN_FACE = 0x88C62A4Cu;
    static constexpr unsigned int k_SIGN_FACE_MIRRORED = 0xDF7A72D2u;
    static constexpr unsigned int k_CONE_TEXTURE = 0xB0E77C93u;
    static constexpr unsigned int k_CONE_MUDDY = 0x980A54C0u;
    static const char* const k_ENTITIES[ENTITY_COUNT];
    static const char* const k_BODIES[ENTITY_COUNT];
    static const char* const k_PASS_SOUND;
    static const char* const k_FAIL_SOUND;

    StateModeRoadWorks();
    ~StateModeRoadWorks() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnRespotStateEnd() override;
    // The scored bodies join the race's physics world even when the stage's
    // scenery is not in a scene (runs without drawing).
    void OnLoadingFinished() override;
    void OnCreateThread(TrackGen& gen, Track& track, TrackCollision& collision) override;
    void OnRestart() override;
    void OnFinishGame() override;
    void OnAddResult(const KeCollisionResultInfo& info) override;

    // The eight descriptions from the loaded packs; 1 when every kind has a
    // definition and a body.
    unsigned int CreateRoadworkEntityDescriptions();
    // The descriptions over definitions (tests give their own), boxes
    // through stage; 1 as above.
    unsigned int SetDescriptions(KeSceneNodeDefEntity* const definitions[ENTITY_COUNT],
                                 const ChallengeObjects::Stage& stage);
    // The pass and fail sounds; 1 when the pass sound exists.
    unsigned int InitialiseSounds();

    // Lays the road works along stage: first draws from random, the
    // blockage's single-barrier side from second; roadDamage the style's
    // road damage rule (null: none); muddy swaps the cones' texture.
    void LayOut(const ChallengeObjects::Stage& stage, KeCoreRandom& random, KeCoreRandom& second,
                const TSOObject* roadDamage, unsigned int muddy);
    void FindTrackCorners(const ChallengeObjects::Stage& stage);
    float GetDistanceToNextCorner(float distance) const;
    float GetRoadworkLength(RoadworkType type, float distance, float finish);
    unsigned int CreateRoadBlockageRoadwork(float& ioDistance);
    unsigned int CreateLaneClosureOneSidedRoadwork(float length, float& ioDistance);
    unsigned int CreateLaneClosureTwoSidedRoadwork(float length, float& ioDistance);
    void PlaceSign(float distance, float lateral, RoadworkEntityType type, unsigned int mirroredHash);
    void PlaceRoadworkFiller(float distance, float lateral, FillerKinds& ioKinds, float coneLateral);
    void PlaceHelperDecals(float start, float length, float target);
    void OrientateToSurface(const KeVector4& normal, KeMatrix4& ioMatrix) const;
    void CreateRoadworkEntityInstance(RoadworkEntityType type, const KeMatrix4& matrix,
                                      TrackSideObjectsSection& section, RoadworkEntityInstance& instance,
                                      unsigned int light, unsigned int from, unsigned int to);
    // A tuning curve read at x (the Catmull-Rom through its samples).
    static float SampleCurve(const KeExposedVarsCurveVariable& curve, float x);

    // The stage and generators the builders below use (LayOut sets them and
    // clears them after; tests call the builders between).
    void SetLayoutStage(const ChallengeObjects::Stage* stage, KeCoreRandom* random, KeCoreRandom* second,
                        const TSOObject* roadDamage);

    // The running race's parts (game thread).
    void JudgeSections(Vehicle* player);
    // Judges the next section; onTrack: the player car is on the road.
    void OnFinishedRoadworkSection(unsigned int onTrack);
    unsigned int GetSectionCompleteHUDMessage(unsigned int selector, unsigned int section, unsigned int count) const;
    void UpdatePassedHUD();
    void UpdateLights(float dt);
    // The restart's part: judging and lights start again.
    void RestartRun();
    // A car body touching object index (any car; the penalty goes to player).
    void OnTouched(const KeCollisionObject* object, unsigned int index, Vehicle* player);

    const KeCoreArray<RoadworkEntityInstance>& GetInstances() const { return m_instances; }
    const KeCoreArray<float>& GetSectionEnds() const { return m_sectionEnds; }
    const KeCoreArray<Roadwork>& GetRoadworks() const { return m_roadworks; }
    const KeCoreArray<TrackCorner>& GetCorners() const { return m_corners; }
    const KeCoreArray<unsigned int>& GetLitCones() const { return m_litCones; }
    const RoadworkEntityDescription& GetDescription(RoadworkEntityType type) const { return m_descriptions[type]; }
    unsigned int GetNextSection() const { return m_uNextSection; }
    unsigned int GetSectionsPassed() const { return m_uSectionsPassed; }
    unsigned int GetRunHitCount() const { return m_runHits.GetCount(); }
    unsigned int GetRunHitCapacity() const { return m_runHits.GetCapacity(); }
    float GetLightPhase() const { return m_fLightPhase; }
    unsigned int GetMudFrom() const { return m_uMudFrom; }
    const KeStringT<unsigned short>& GetCounterText() const { return m_counterText; }
    KeAudioGroup& GetSounds() { return m_sounds; }
    // Text ids posted at the centre of the HUD so far this run (report, tests).
    const KeCoreArray<unsigned int>& GetPostedMessages() const { return m_posted; }
    // The objects placed and the draws taken, for tests of the draw order.
    unsigned int GetFillerCount() const { return m_uFillers; }

private:
    // Ground, section and surface for an object at frame; null when the ray
    // or the section fails (nothing is placed there).
    TrackSideObjectsSection* Ground(KeMatrix4& ioFrame);
    unsigned int AddInstance(RoadworkEntityType type, KeMatrix4& frame, unsigned int light, unsigned int from,
                             unsigned int to);

    RoadworkEntityDescription m_descriptions[ENTITY_COUNT];
    KeCoreArray<RoadworkEntityInstance> m_instances;
    KeCoreArray<float> m_sectionEnds;
    unsigned int m_uNextSection;
    KeCoreArray<const KeCollisionObject*> m_runHits;
    KeCoreArray<const KeCollisionObject*> m_sectionHits;
    unsigned int m_uSectionsPassed;
    unsigned int m_uCleanStreak;
    KeAudioGroup m_sounds;
    unsigned int m_uMudFrom;
    unsigned int m_uMudTo;
    KeCoreArray<TrackCorner> m_corners;
    KeCoreArray<unsigned int> m_litCones;
    float m_fLightPhase;
    KeStringT<unsigned short> m_counterText;
    KeCoreArray<Roadwork> m_roadworks;
    KeCoreArray<unsigned int> m_posted;
    unsigned int m_uFillers;
    // Valid during LayOut only.
    const ChallengeObjects::Stage* m_pStage;
    KeCoreRandom* m_pRandom;
    KeCoreRandom* m_pSecond;
    const TSOObject* m_pRoadDamage;
};
