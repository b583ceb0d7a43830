#pragma once

#include "engine/app/KeAudioCrossFade.h"
#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeAudioStream.h"
#include "engine/core/KeStringT.h"

#include <cstdint>

class KeCoreXMLElement;
class KeResourceBinary;

// What the car's audio hears each frame, filled by the vehicle before Update.
struct VehicleAudioUpdateParams
{
    float m_fEngineSpeedRatio = 0.0f;   // engine speed / its limit, 0..1
    float m_fRoadSpeedRatio = 0.0f;     // speed / geared top speed, 0..1
    float m_fDamage = 0.0f;             // 0..1
    float m_fThrottle = 0.0f;           // 0..1 (the brake while reversing)
    int32_t m_iGear = 0;
    float m_fSkid = 0.0f;               // 0..1
    float m_fRolling = 0.0f;            // 0..1
    float m_fTimeInAir = 0.0f;          // s, 0 on the ground
    uint32_t m_bScraping = 0;
    uint32_t m_bExhaustPop = 0;
    uint32_t m_bEngineRunning = 1;
    float m_fImpact = 0.0f;             // impact strength this frame, 0 = none
    uint32_t m_uImpactMaterial = 0;     // 10 = metal
    float m_fWiper = 0.0f;              // wiper position 0..1
    uint32_t m_uSurface = 4;            // surface sound set 0..3, 4 none
};

// Every sound of one car except its turbo's: engine and exhaust as four
// cross-faded layer sets following engine speed and throttle, sample banks for
// shifts, whine, blow-off and spool, pops, wipers, landings and the start-up,
// per-surface skid and rolling loops, impacts and the scrape loop. The layers
// and banks come from the car's audio setup XML in its audio pack, the impact
// sounds from the generic pack; anything missing stays silent. An opponent's
// audio is reduced to the engine-on layers. Owned by the vehicle's component
// pack; game thread only. The WAV bytes of the packs it reads are played in
// place, so those packs stay loaded while the audio exists.
class VehicleAudio
{
public:
    // Streams beyond this many in one layer set or bank are ignored: a hostile
    // setup cannot make thousands of streams.
    static constexpr unsigned int k_MAX_STREAMS = 32;
    static constexpr unsigned int k_CHANNEL = 16;
    static constexpr unsigned int k_SURFACE_SETS = 4;
    static constexpr float k_BLOW_OFF_LEVEL = 2250.0f;   // engine level (XML units) above which a lift blows off

    enum eBank : unsigned int
    {
        BANK_WHINE = 0,
        BANK_POP,
        BANK_GEAR_UP,
        BANK_GEAR_DOWN,
        BANK_WIPERS_UP,
        BANK_WIPERS_DOWN,
        BANK_BLOW_OFF,
        BANK_SPOOL,
        BANK_SKID,
        BANK_ROLLING,
        BANK_SUSPENSION,
        BANK_ENGINE,
        BANK_COLLISION,
        BANK_COLLISION_METAL,
        BANK_COUNT
    };
    enum eLayerSet : unsigned int
    {
        LAYERS_ENGINE_ON = 0,
        LAYERS_ENGINE_OFF,
        LAYERS_EXHAUST_ON,
        LAYERS_EXHAUST_OFF,
        LAYERS_COUNT
    };

    VehicleAudio();
    ~VehicleAudio();
    VehicleAudio(const VehicleAudio&) = delete;
    VehicleAudio& operator=(const VehicleAudio&) = delete;

    // Reads "<name>.binary.audiosetup.xml" (name: the car's audio file name
    // without extension) and the generic sounds. A missing or malformed setup
    // leaves the affected sounds silent; nothing is reported.
    void Create(const char* name, unsigned int reduced);
    // The skid and rolling loops of surface sets 0..3 (null: silent); nothing
    // for a reduced car.
    void CreateSkid(const KeResourceBinary* a, const KeResourceBinary* b, const KeResourceBinary* c,
                    const KeResourceBinary* d);
    void CreateIdle(const KeResourceBinary* a, const KeResourceBinary* b, const KeResourceBinary* c,
                    const KeResourceBinary* d);
    void CreateCrossFade(KeCoreXMLElement& element, KeAudioCrossFade& layers, const KeStringT<char>& prefix);
    void CreateGroup(KeCoreXMLElement& element, KeAudioGroup& bank, const KeStringT<char>& prefix);
    void CreateGroup(KeAudioGroup& bank, const KeResourceBinary* const* resources, unsigned int count);
    // Registers (remove 0) or removes the tuning values under prefix + "Audio/".
    void ExposeSetup(const char* prefix, unsigned int remove);
    // Plays the start-up unless it already played since the last StopEngine
    // (the countdown and the race pacing both start the engines at the line);
    // seconds before the engine is to run, 0 when it already runs.
    float StartEngine();
    void StopEngine() { m_bEngineStarted = 0; }
    void Update(float dt, const VehicleAudioUpdateParams& params);
    void Reset(const VehicleAudioUpdateParams& params);
    // Takes effect in the next Update.
    void SetEnabled(unsigned int enabled) { m_bEnabled = enabled ? 1u : 0u; }
    void SetAudioMul(float mul) { m_fAudioMul = mul; }

    KeAudioCrossFade& GetLayers(unsigned int set) { return m_layers[set < LAYERS_COUNT ? set : 0]; }
    KeAudioGroup& GetBank(unsigned int bank) { return m_banks[bank < BANK_COUNT ? bank : 0]; }
    KeAudioStream& GetScrape() { return m_scrape; }
    float GetReferenceScale() const { return m_fReferenceScale; }
    float GetBlowOffLevel() const { return m_fBlowOffLevel; }
    unsigned int GetReduced() const { return m_bReduced; }

    // Tuning (defaults from the class; the setup XML may override some).
    float m_fEngineFreqMul;
    float m_fExhaustFreqMul;
    float m_fEngineOnVolume;
    float m_fEngineOffVolume;
    float m_fExhaustOnVolume;
    float m_fExhaustOffVolume;
    float m_fGearVolume;
    float m_fSkidVolume;
    float m_fRollingVolume;
    float m_fPopVolume;
    float m_fSuspensionVolume;
    float m_fReducedVolume;
    float m_fScrapeVolume;
    float m_fCollisionVolume;
    float m_fMetalCollisionVolume;

    static float ms_fWhineMinFreq;
    static float ms_fWhineMaxFreq;
    static float ms_fWhineSpeedRatioMaxVol;
    static float ms_fWhineMaxVol;
    static float ms_fWhineMaxVolDamaged;

private:
    struct FoundSample;

    static void ExposeClassValues();
    void ReadTuning(KeCoreXMLElement& root);
    // The sample's data, looked up by name and then under prefix; null when neither exists.
    static const KeResourceBinary* FindSample(KeCoreXMLElement& sample, const KeStringT<char>& prefix);
    // Makes a stream per child of element in streams (a layer set or a bank;
    // at most k_MAX_STREAMS) and puts the "sample" children whose data exists
    // into outSamples, in order, one per stream at the most. Returns how many
    // were found: the streams after them stay silent.
    template <class Streams>
    static unsigned int CreateStreamsForSamples(KeCoreXMLElement& element, const KeStringT<char>& prefix,
                                                Streams& streams, FoundSample* outSamples);
    // The skid or rolling bank from the loops of surface sets 0..3; nothing for a reduced car.
    void CreateSurfaceBank(eBank bank, const KeResourceBinary* a, const KeResourceBinary* b,
                           const KeResourceBinary* c, const KeResourceBinary* d);
    void UpdateEnabling(uint32_t engineRunning);
    void UpdateLayers(float scale, float level, float throttle);
    void UpdateBlowOff(float dt, float scale, float level, float throttle, int32_t gear);
    void UpdateWhine(float scale, float roadRatio, float damage);
    void UpdateSkidAndRolling(float dt, float scale, const VehicleAudioUpdateParams& params);
    void UpdateScrape(float dt, float scale, uint32_t scraping);
    void UpdateCollision(float dt, float scale, float impact, uint32_t material);

    VehicleAudioUpdateParams m_previous;
    KeAudioCrossFade m_layers[LAYERS_COUNT];
    KeAudioGroup m_banks[BANK_COUNT];
    KeAudioStream m_scrape;   // its group volume is the scrape level 0..1
    uint32_t m_bReduced;
    uint32_t m_bEnabled;
    float m_fReferenceScale;
    float m_fTimeSinceCollision;
    float m_fAudioMul;
    float m_fSmoothedSkid;
    float m_fBlowOffLevel;
    uint32_t m_bEngineStarted = 0;
};
