#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsGapVariable.h"
#include "engine/app/KeExposedVarsU32Variable.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "game/modes/ChallengeObjects.h"
#include "game/modes/StateModeTimeTrial.h"

class KeParticleEmitter;
class KeRenderTexture;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;

// The star collection challenge (state 5, "collectcoins"): stars laid in
// lines and waves along the stage from the stage seed, each worth time off
// and each whole pattern worth more. The run starts amended by everything
// that can be earned, so collecting every star ends at no amendment and each
// missed star costs its share. A counter row on the HUD shows collected and
// total stars.
//
// Placement (OnCreateThread) runs on the track-load thread and touches only
// the stars, the first stage generator and the side-object sections; the rest
// runs on the game thread, OnAddResult inside the frame's phantom check.
class StateModeCollectCoins : public StateModeTimeTrial, public KeCollisionListener
{
public:
    enum eCoinPattern : unsigned int
    {
        PATTERN_LINE = 0,  // every offset 0
        PATTERN_WAVE = 1,  // a cosine across the road
    };

    // One placed star.
    struct Coin
    {
        float m_fState = 0.0f;               // 0 waiting; seconds since the pick-up (from 1e-7)
        unsigned int m_uStarInstance = 0;
        unsigned int m_uCollectedInstance = 0;
        KeSceneNodeEntity* m_pStarNode = nullptr;
        KeSceneNodeEntity* m_pCollectedNode = nullptr;  // null: no collected effect
        KeMatrix4 m_placed;                  // turned about the vertical, on the ground
        KeVector4 m_tumbleAxis;              // zero until picked
        unsigned int m_uPattern = 0;
        unsigned int m_uStar = 0;

        // Back to waiting at its placed matrix.
        void Restart();
    };

    // The definitions a placement uses (tests give their own).
    struct Assets
    {
        KeSceneNodeDefEntity* m_pStar = nullptr;
        KeSceneNodeDefEntity* m_pCollected = nullptr;
        KeRenderTexture* m_pShadow = nullptr;
        unsigned int m_uPhantomNode = 0xFFFFFFFFu;
    };

    // The exposed variables, "Game/Gamemode/StarKesta/...", in registration order.
    struct Tuning
    {
        KeExposedVarsGapVariable m_pattern{"Game/Gamemode/StarKesta/Pattern"};
        KeExposedVarsF32Variable m_distanceBetweenCoins{"Game/Gamemode/StarKesta/Distance Between Coins", 10.0f, 0.0f,
                                                        1000.0f, 0.01f};
        KeExposedVarsF32Variable m_minPatternDist{"Game/Gamemode/StarKesta/Min Pattern Dist", 25.0f, 0.0f, 1000.0f,
                                                  0.01f};
        KeExposedVarsF32Variable m_maxPatternDist{"Game/Gamemode/StarKesta/Max Pattern Dist", 125.0f, 0.0f, 1000.0f,
                                                  0.01f};
        KeExposedVarsF32Variable m_minPatternWidth{"Game/Gamemode/StarKesta/Min Pattern Width", 3.0f, 0.0f, 10.0f,
                                                   0.01f};
        KeExposedVarsF32Variable m_maxPatternWidth{"Game/Gamemode/StarKesta/Max Pattern Width", 7.0f, 0.0f, 10.0f,
                                                   0.01f};
        KeExposedVarsU32Variable m_coinsPatternMin{"Game/Gamemode/StarKesta/Coins Pattern Min", 10, 1, 30, 1};
        KeExposedVarsU32Variable m_coinsPatternMax{"Game/Gamemode/StarKesta/Coins Pattern Max", 25, 1, 30, 1};
        KeExposedVarsF32Variable m_trackSideGap{"Game/Gamemode/StarKesta/Coins Track Side Gap", 0.5f, 0.0f, 3.0f, 0.1f};
        KeExposedVarsGapVariable m_difficulty{"Game/Gamemode/StarKesta/Difficulty"};
        KeExposedVarsF32Variable m_expertSize{"Game/Gamemode/StarKesta/Expert Size", 1.1f, 0.0f, 10.0f, 1.0f};
        KeExposedVarsF32Variable m_hardSize{"Game/Gamemode/StarKesta/Hard Size", 1.2f, 0.0f, 10.0f, 1.0f};
        KeExposedVarsF32Variable m_mediumSize{"Game/Gamemode/StarKesta/Medium Size", 1.3f, 0.0f, 10.0f, 1.0f};
        KeExposedVarsF32Variable m_easySize{"Game/Gamemode/StarKesta/Easy Size", 1.4f, 0.0f, 10.0f, 1.0f};
        KeExposedVarsGapVariable m_display{"Game/Gamemode/StarKesta/Display"};
        KeExposedVarsF32Variable m_coinOffset{"Game/Gamemode/StarKesta/Coin Offset", 0.45f, 0.0f, 10.0f, 0.01f};
        KeExposedVarsF32Variable m_pickupAnimTime{"Game/Gamemode/StarKesta/Pickup Anim Time", 1.0f, 0.0f, 10.0f, 0.01f};
        KeExposedVarsF32Variable m_pickupJumpTime{"Game/Gamemode/StarKesta/Pickup Jump Time", 0.6f, 0.0f, 10.0f, 0.01f};
        KeExposedVarsF32Variable m_pickupSpinMul{"Game/Gamemode/StarKesta/Pickup Spin Mul", 6.5f, 0.0f, 10.0f, 0.01f};
        KeExposedVarsF32Variable m_pickupHeightOffset{"Game/Gamemode/StarKesta/Pickup Height Offset", 30.0f, 0.0f,
                                                      30.0f, 0.01f};
        KeExposedVarsF32Variable m_messageTime{"Game/Gamemode/StarKesta/Message Time", 3.0f, 0.0f, 30.0f, 0.01f};
        KeExposedVarsGapVariable m_timeFreeze{"Game/Gamemode/StarKesta/Time Freeze"};
        KeExposedVarsF32Variable m_freezeTimeLen{"Game/Gamemode/StarKesta/Freeze Time Len", 0.25f, 0.0f, 30.0f, 0.01f};
        KeExposedVarsF32Variable m_chainFreezeTimeLen{"Game/Gamemode/StarKesta/Chain Freeze Time Len", 0.75f, 0.0f,
                                                      30.0f, 0.01f};
        KeExposedVarsF32Variable m_warnDecalDistance{"Game/Gamemode/StarKesta/Distance Between Warn Decals", 2.5f, 0.0f,
                                                     1000.0f, 0.01f};
        KeExposedVarsF32Variable m_decalScale{"Game/Gamemode/StarKesta/Decal Scale", 0.17f, 0.0f, 4.0f, 0.01f};
        KeExposedVarsU32Variable m_numDecals{"Game/Gamemode/StarKesta/Num Decals", 30, 0, 100, 1};
    };
    static Tuning& GetTuning();

    // UI ids (name hashes of the UI resources' entries).
    static constexpr unsigned int k_COUNTER_STRING = 0x2E22015Au;
    static constexpr unsigned int k_COUNTER_FORMAT = 0x6FFCDB0Bu;
    static constexpr unsigned int k_COUNTER_MESSAGE = 0x8C016A51u;
    static constexpr unsigned int k_COUNTER_ICON = 0x5E23AAF2u;
    static constexpr unsigned int k_CHAIN_TEXTS[5] = {0x14F1AA60u, 0x58CFFC22u, 0xDB20402Bu, 0xBBA5CB18u, 0x36613184u};
    static constexpr unsigned int k_CHAIN_MESSAGE = 0x9691350Bu;
    static constexpr unsigned int k_ALL_COLLECTED_TEXT = 0x32558022u;
    static constexpr unsigned int k_ALL_COLLECTED_MESSAGE = 0x63132D69u;
    static constexpr unsigned int k_EMITTER_HASH = 0xD88556E7u;
    static constexpr unsigned int k_ACHIEVEMENT = 10;
    static constexpr unsigned int k_STAT_STARS = 17;
    static const char* const k_STAR_ENTITY;
    static const char* const k_COLLECTED_ENTITY;
    static const char* const k_PASS_SOUND;

    StateModeCollectCoins();
    ~StateModeCollectCoins() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnRespotStateEnd() override;
    // The stars' phantoms join the race's collision world even when the
    // stage's scenery is not in a scene (runs without drawing).
    void OnLoadingFinished() override;
    void OnCreateThread(TrackGen& gen, Track& track, TrackCollision& collision) override;
    void OnRestart() override;
    void OnFinishGame() override;
    void OnAddResult(const KeCollisionResultInfo& info) override;

    // The lateral offsets (m) of a pattern of count stars into out; a wave
    // draws its sign and width from random (only when count > 1).
    static void GetCoinPattern(eCoinPattern type, float* out, unsigned int count, KeCoreRandom& random);
    // Lays the stars along stage, drawing from random, with assets.
    void PlaceStars(const ChallengeObjects::Stage& stage, KeCoreRandom& random, const Assets& assets);
    // The counter row (and the counter text it shows).
    void UpdateCollectedCoinsHUD();
    // Every running frame: the stars' spin and the picked stars' flight, and
    // the all-collected message once its delay runs out. dt in seconds.
    void UpdateStars(float dt, unsigned int difficulty);
    // Puts every star and count back and amends the player by the total bonus.
    void RestartStars(Vehicle* player);

    const KeCoreArray<Coin>& GetCoins() const { return m_coins; }
    unsigned int GetCollectedCount() const { return m_uCollected; }
    unsigned int GetChainCount() const { return m_uChainCount; }
    unsigned int GetChainPattern() const { return m_uChainPattern; }
    float GetTotalBonus() const { return m_fTotalBonus; }
    float GetPassPitch() const { return m_fPassPitch; }
    float GetAllCollectedDelay() const { return m_fAllCollectedDelay; }
    const KeStringT<unsigned short>& GetCounterText() const { return m_counterText; }
    KeAudioGroup& GetPassSound() { return m_passSound; }
    // The messages posted so far at the centre of the HUD (text ids), for the
    // report and tests.
    const KeCoreArray<unsigned int>& GetPostedMessages() const { return m_posted; }

private:
    void LoadPassSound();
    void PostMessage(unsigned int text);

    KeCoreArray<Coin> m_coins;
    KeAudioGroup m_passSound;
    unsigned int m_uCollected;
    float m_fAllCollectedDelay;
    unsigned int m_uChainPattern;
    unsigned int m_uChainCount;
    unsigned int m_uLastStar;
    float m_fPassPitch;
    float m_fTotalBonus;
    KeStringT<unsigned short> m_counterText;
    KeCoreRefPtr<KeParticleEmitter> m_emitter;
    KeCoreArray<unsigned int> m_posted;
    unsigned int m_uPhantomNode;  // the star definition's phantom node (0xFFFFFFFF: none)
};
