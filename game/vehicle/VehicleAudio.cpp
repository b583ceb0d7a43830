/*
 * Builds a car's sounds from an XML setup and named binary resources, then drives them from the
 * car's state. Create fills the cross-faded engine and exhaust layers, the banks and the scrape
 * stream; CreateSkid and CreateIdle add the per-surface loops and belong after it, since it sets
 * the reduced flag they test. Reset primes the remembered state, and Update compares new
 * parameters with it to find gear changes, wiper turns and landings, while its helpers fade the
 * continuous loops. Update stores the new parameters last, so an edge is seen by one call only.
 */
#include "game/vehicle/VehicleAudio.h"

#include "engine/app/KeAudioCrossFadeStream.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreXMLElement.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"

#include <algorithm>
#include <cmath>
#include <string>

// The whine's pitch at road speed ratio 0 and, in the next field, at ratio 1. UpdateWhine blends
// linearly between them and does not clamp, so ratios above 1 go past the upper pitch.
float VehicleAudio::ms_fWhineMinFreq = 1.0f;
float VehicleAudio::ms_fWhineMaxFreq = 1.8f;
// Up to this road speed ratio the whine's volume rises in a straight line; above it the volume
// stays full.
float VehicleAudio::ms_fWhineSpeedRatioMaxVol = 0.7f;
float VehicleAudio::ms_fWhineMaxVol = 0.2f;
float VehicleAudio::ms_fWhineMaxVolDamaged = 0.45f;

namespace
{
// Indexed by the same number as m_layers, so the order here must follow the LAYERS_ values.
const char* const k_LAYER_NAMES[VehicleAudio::LAYERS_COUNT] = {"CarEngineOn", "CarEngineOff", "CarExhaustOn",
                                                               "CarExhaustOff"};
// Banks a setup element may build, by the element's "name".
const struct
{
    const char* m_name;
    VehicleAudio::eBank m_bank;
} k_BANK_NAMES[] = {
    {"ExhaustPop", VehicleAudio::BANK_POP},          {"TransmissionWhine", VehicleAudio::BANK_WHINE},
    {"GearChangeUp", VehicleAudio::BANK_GEAR_UP},    {"GearChangeDown", VehicleAudio::BANK_GEAR_DOWN},
    {"WipersUp", VehicleAudio::BANK_WIPERS_UP},      {"WipersDown", VehicleAudio::BANK_WIPERS_DOWN},
    {"BlowOffValve", VehicleAudio::BANK_BLOW_OFF},   {"TurboSpool", VehicleAudio::BANK_SPOOL},
    {"Suspension", VehicleAudio::BANK_SUSPENSION},   {"Engine", VehicleAudio::BANK_ENGINE},
};
const char* const k_COLLISION_NAMES[4] = {
    "generic.binary.collision_small_1.wav", "generic.binary.collision_small_2.wav",
    "generic.binary.collision_medium_1.wav", "generic.binary.collision_medium_2.wav"};
const char* const k_SCRAPE_NAME = "generic.binary.collision_scrape.wav";
const char* const k_METAL_NAME = "generic.binary.collision_metal.wav";
const uint32_t k_METAL_MATERIAL = 10;

const KeResourceBinary* FindBinary(const char* name)
{
    if (!g_pKeResourceManager || !name)
        return nullptr;
    // The cast relies on the lookup being keyed by the KeResourceBinary type as well as by name.
    return static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)));
}

// A finite number from an attribute; the value is left as it was when the
// attribute is missing or its text is not a finite number.
void ReadFloat(KeCoreXMLElement* element, const char* name, float& ioValue)
{
    KeCoreXMLAttribute* attribute = element ? element->FindAttribute(name, 0) : nullptr;
    if (!attribute)
        return;
    // Parsing into a copy keeps a NaN or infinity from ever reaching ioValue.
    float value = ioValue;
    attribute->AccessAsF32(value, 1);
    if (std::isfinite(value))
        ioValue = value;
}

bool NameIs(const KeCoreXMLElement& element, const char* name)
{
    return element.m_name.CompareCaseInsensitive(name);
}

// Moves value by at most step and stops exactly on target, so repeated calls cannot overshoot:
// from 0.9 toward 1.0 with a step of 0.3 gives 1.0. The step must not be negative, or the value
// would move away from the target.
float MoveToward(float value, float target, float step)
{
    if (value < target)
        return std::min(target, value + step);
    return std::max(target, value - step);
}

// A null binary is allowed: the stream keeps its slot and gets its channel but no data, so the
// numbering of the streams after it in a bank does not shift.
void Give(KeAudioStream& stream, const KeResourceBinary* binary)
{
    stream.m_uChannel = VehicleAudio::k_CHANNEL;
    if (binary)
        stream.SetFileData(binary->GetSize(), binary->GetData());
}

// Loops stream at group volume (started when not playing).
void Loop(KeAudioStream& stream, float groupVolume)
{
    stream.m_params.m_uLoop = 1;
    stream.m_fGroupVolume = groupVolume;
    stream.UpdateAudioParams();
    if (!stream.GetIsPlaying())
        stream.Play();
}

// How a loop goes quiet: a pause keeps its place, so turbo, whine and skids
// pick up where they left off; a playing rolling loop is stopped and starts
// from its beginning on the next surface.
enum class eSilence
{
    Pause,
    StopPlaying
};

// Loops stream at group volume while on, and silences it otherwise.
void LoopWhile(KeAudioStream& stream, bool on, float groupVolume, eSilence silence)
{
    if (on)
        Loop(stream, groupVolume);
    else if (silence == eSilence::Pause)
        stream.Pause();
    else if (stream.GetIsPlaying())
        stream.Stop();
}

// A per-surface bank: only the stream of the surface the car is on loops
// (while on); the others are silenced.
void LoopSurface(KeAudioGroup& bank, uint32_t surface, bool on, float groupVolume, eSilence silence)
{
    // A surface number at or past the stream count matches no stream, so the whole bank is
    // silenced.
    for (unsigned int i = 0; i < bank.GetCount(); ++i)
        LoopWhile(*bank.GetStream(i), on && surface == i, groupVolume, silence);
}
}  // namespace

// A "sample" child of a setup element whose sound was found.
struct VehicleAudio::FoundSample
{
    // Points into the document that Create loads into a local, so a FoundSample must not be kept
    // after Create returns.
    KeCoreXMLElement* m_sample;
    const KeResourceBinary* m_data;
};

// These volumes and multipliers are what a car keeps when its setup is missing or leaves an
// attribute out. The collision timer starts at 1 second, past the 0.1 second gap UpdateCollision
// asks for, so the very first impact can sound. With m_bEnabled at 0, UpdateEnabling switches the
// layers and banks off until it is set.
VehicleAudio::VehicleAudio()
    : m_fEngineFreqMul(1.0f), m_fExhaustFreqMul(1.0f), m_fEngineOnVolume(0.5f), m_fEngineOffVolume(0.5f),
      m_fExhaustOnVolume(0.5f), m_fExhaustOffVolume(0.5f), m_fGearVolume(1.0f), m_fSkidVolume(1.0f),
      m_fRollingVolume(0.55f), m_fPopVolume(1.5f), m_fSuspensionVolume(1.0f), m_fReducedVolume(0.75f),
      m_fScrapeVolume(1.0f), m_fCollisionVolume(1.0f), m_fMetalCollisionVolume(1.8f), m_bReduced(0), m_bEnabled(0),
      m_fReferenceScale(0.0f), m_fTimeSinceCollision(1.0f), m_fAudioMul(1.0f), m_fSmoothedSkid(0.0f),
      m_fBlowOffLevel(0.0f)
{
}

VehicleAudio::~VehicleAudio() = default;

void VehicleAudio::ExposeClassValues()
{
    static bool exposed = false;
    if (exposed || !KeExposedVarsManager::GetInstance())
        return;
    // Set only once a manager exists, so a car created before that leaves the registration to a
    // later Create.
    exposed = true;
    KeExposedVarsManager& m = *KeExposedVarsManager::GetInstance();
    const char* g = "Game/Vehicle/Audio";
    m.ExposeF32(g, "Whine Min Freq", &ms_fWhineMinFreq, 0.0f, 10.0f, 0.01f, 0, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "Whine Max Freq", &ms_fWhineMaxFreq, 0.0f, 10.0f, 0.01f, 0, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "Whine Speed Ratio Max Vol", &ms_fWhineSpeedRatioMaxVol, 0.0f, 10.0f, 0.01f, 0, nullptr, nullptr,
                nullptr);
    m.ExposeF32(g, "Whine Max Vol", &ms_fWhineMaxVol, 0.0f, 10.0f, 0.01f, 0, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "Whine Max Vol Damaged", &ms_fWhineMaxVolDamaged, 0.0f, 10.0f, 0.01f, 0, nullptr, nullptr,
                nullptr);
}

void VehicleAudio::Create(const char* name, unsigned int reduced)
{
    ExposeClassValues();
    m_bReduced = reduced ? 1u : 0u;
    // CreateCrossFade only ever raises this value, so without the reset a larger scale from an
    // earlier setup would survive a second Create.
    m_fReferenceScale = 0.0f;
    KeStringT<char> prefix(name ? name : "");
    prefix += ".binary.";
    KeStringT<char> setupName = prefix;
    setupName += "audiosetup.xml";
    const KeResourceBinary* setup = FindBinary(setupName.GetText());
    if (setup)
    {
        KeCoreXMLFileLoader document;
        document.LoadFile(setup->GetData(), setup->GetSize());
        // A malformed document or one without the root is treated like a missing setup: the layers
        // and named banks stay unbuilt and the tuning keeps its values, but the scrape and
        // collision sounds below are still set up.
        KeCoreXMLElement* root = document.IsWellFormed() ? document.FindChildRecurse("CarAudioRoot", nullptr) : nullptr;
        if (root)
        {
            for (unsigned int i = 0; i < root->m_children.GetCount(); ++i)
            {
                KeCoreXMLElement& child = *root->m_children[i];
                KeCoreXMLAttribute* kind = child.FindAttribute("name", 0);
                if (!kind)
                    continue;
                KeStringT<char> what;
                kind->AccessAsString8(what, 1);
                for (unsigned int set = 0; set < LAYERS_COUNT; ++set)
                {
                    // A reduced car builds the engine-on layers alone; UpdateLayers makes up for
                    // the absent off layers with a different volume formula.
                    if (what.CompareCaseInsensitive(k_LAYER_NAMES[set]) && (!m_bReduced || set == LAYERS_ENGINE_ON))
                        CreateCrossFade(child, m_layers[set], prefix);
                }
                // The skid, rolling and collision banks are not in this table, because they are
                // filled from resources passed in or named in code rather than from setup
                // elements.
                for (const auto& bank : k_BANK_NAMES)
                {
                    if (!m_bReduced && what.CompareCaseInsensitive(bank.m_name))
                        CreateGroup(child, m_banks[bank.m_bank], prefix);
                }
            }
            ReadTuning(*root);
        }
    }

    if (const KeResourceBinary* scrape = FindBinary(k_SCRAPE_NAME))
    {
        m_scrape.m_uChannel = k_CHANNEL;
        m_scrape.m_params.m_uLoop = 1;
        // The group volume is the fade level UpdateScrape works on, so zero here makes the first
        // scrape fade in from silence.
        m_scrape.m_fGroupVolume = 0.0f;
        if (!m_bReduced)
            m_scrape.SetFileData(scrape->GetSize(), scrape->GetData());
    }
    if (m_bReduced)
        return;
    KeAudioGroup& collision = m_banks[BANK_COLLISION];
    collision.CreateStreams(4);
    for (unsigned int i = 0; i < 4; ++i)
    {
        if (const KeResourceBinary* sample = FindBinary(k_COLLISION_NAMES[i]))
            Give(*collision.GetStream(i), sample);
    }
    KeAudioGroup& metal = m_banks[BANK_COLLISION_METAL];
    metal.CreateStreams(1);
    Give(*metal.GetStream(0), FindBinary(k_METAL_NAME));
}

// Order matters: the shared VolumeEnMul and VolumeExMul set both the on and off volume, and the
// specific attributes read last override them. With VolumeEnMul 0.8 and VolumeEnOffMul 0.3,
// engine-on ends at 0.8 and engine-off at 0.3. The shared ones are applied only when present, so a
// setup without them does not copy the on volume over the off volume.
void VehicleAudio::ReadTuning(KeCoreXMLElement& root)
{
    ReadFloat(&root, "FrequencyEnMul", m_fEngineFreqMul);
    ReadFloat(&root, "FrequencyExMul", m_fExhaustFreqMul);
    ReadFloat(&root, "PopVolMul", m_fPopVolume);
    ReadFloat(&root, "IdleVolMul", m_fRollingVolume);
    ReadFloat(&root, "SkidVolMul", m_fSkidVolume);
    float engine = m_fEngineOnVolume;
    if (root.FindAttribute("VolumeEnMul", 0))
    {
        ReadFloat(&root, "VolumeEnMul", engine);
        m_fEngineOnVolume = m_fEngineOffVolume = engine;
    }
    float exhaust = m_fExhaustOnVolume;
    if (root.FindAttribute("VolumeExMul", 0))
    {
        ReadFloat(&root, "VolumeExMul", exhaust);
        m_fExhaustOnVolume = m_fExhaustOffVolume = exhaust;
    }
    ReadFloat(&root, "VolumeEnOnMul", m_fEngineOnVolume);
    ReadFloat(&root, "VolumeEnOffMul", m_fEngineOffVolume);
    ReadFloat(&root, "VolumeExOnMul", m_fExhaustOnVolume);
    ReadFloat(&root, "VolumeExOffMul", m_fExhaustOffVolume);
}

// Tries the file name as written first and then with the car's prefix, so a setup can name a
// shared sound in full or one of the car's own in short: with prefix "car.binary.", "pop.wav" is
// also looked up as "car.binary.pop.wav". A full match wins over a prefixed one. Null when the
// name is missing or empty, or when neither lookup succeeds.
const KeResourceBinary* VehicleAudio::FindSample(KeCoreXMLElement& sample, const KeStringT<char>& prefix)
{
    KeCoreXMLElement* file = sample.FindChild("filename", 0);
    KeCoreXMLAttribute* value = file ? file->FindAttribute("value", 0) : nullptr;
    if (!value)
        return nullptr;
    KeStringT<char> name;
    value->AccessAsString8(name, 1);
    if (!name.GetText() || !name.GetText()[0])
        return nullptr;
    if (const KeResourceBinary* found = FindBinary(name.GetText()))
        return found;
    KeStringT<char> prefixed = prefix;
    prefixed += name;
    return FindBinary(prefixed.GetText());
}

// Serves both layer sets and banks, and packs the samples it finds from slot 0, so entry i of
// outSamples belongs to stream i. With four children, one not a "sample" and one whose sound is
// not found, it makes four streams and returns 2, filling slots 0 and 1. outSamples must have room
// for k_MAX_STREAMS entries.
template <class Streams>
unsigned int VehicleAudio::CreateStreamsForSamples(KeCoreXMLElement& element, const KeStringT<char>& prefix,
                                                   Streams& streams, FoundSample* outSamples)
{
    // A stream per child, so a sample that is not found leaves a silent stream
    // at the end rather than shortening the set.
    const unsigned int count = std::min(element.m_children.GetCount(), k_MAX_STREAMS);
    streams.CreateStreams(count);
    unsigned int found = 0;
    // Runs over all children rather than the first count of them, so a usable sample late in a
    // long list can still take a slot left free by earlier misses.
    for (unsigned int i = 0; i < element.m_children.GetCount() && found < count; ++i)
    {
        KeCoreXMLElement& sample = *element.m_children[i];
        if (!NameIs(sample, "sample"))
            continue;
        if (const KeResourceBinary* data = FindSample(sample, prefix))
            outSamples[found++] = {&sample, data};
    }
    return found;
}

void VehicleAudio::CreateCrossFade(KeCoreXMLElement& element, KeAudioCrossFade& layers, const KeStringT<char>& prefix)
{
    FoundSample samples[k_MAX_STREAMS];
    const unsigned int found = CreateStreamsForSamples(element, prefix, layers, samples);
    for (unsigned int slot = 0; slot < found; ++slot)
    {
        KeCoreXMLElement& sample = *samples[slot].m_sample;
        const KeResourceBinary* data = samples[slot].m_data;
        KeAudioCrossFadeStream& layer = *layers.GetLayer(slot);
        static const char* const k_POINTS[4] = {"a", "b", "c", "d"};
        KeCoreXMLElement* ref = sample.FindChild("vol_ref", 0);
        KeCoreXMLElement* lev = sample.FindChild("vol_lev", 0);
        for (unsigned int p = 0; p < 4; ++p)
        {
            ReadFloat(ref, k_POINTS[p], layer.m_fLevels[p]);
            ReadFloat(lev, k_POINTS[p], layer.m_fVolumes[p]);
            // Keeps the highest reference level over the points of all layer sets, which Update
            // uses to turn an engine speed ratio into the units of these points. If the top point
            // is 8000, a ratio of 0.5 becomes level 4000. A point the setup leaves out takes part
            // with the value the layer already held.
            m_fReferenceScale = std::max(m_fReferenceScale, layer.m_fLevels[p]);
        }
        ReadFloat(sample.FindChild("frequency", 0), "base", layer.m_fBaseFrequency);
        layer.m_pStream->m_uChannel = k_CHANNEL;
        layer.m_pStream->m_params.m_uLoop = 1;
        layer.m_pStream->SetFileData(data->GetSize(), data->GetData());
    }
}

void VehicleAudio::CreateGroup(KeCoreXMLElement& element, KeAudioGroup& bank, const KeStringT<char>& prefix)
{
    FoundSample samples[k_MAX_STREAMS];
    const unsigned int found = CreateStreamsForSamples(element, prefix, bank, samples);
    for (unsigned int slot = 0; slot < found; ++slot)
    {
        KeAudioStream& stream = *bank.GetStream(slot);
        // Set before the read because ReadFloat leaves its target alone when "vol_lev" is missing,
        // which makes full volume the default.
        stream.m_fVolume = 1.0f;
        ReadFloat(samples[slot].m_sample->FindChild("vol_lev", 0), "value", stream.m_fVolume);
        Give(stream, samples[slot].m_data);
    }
    // Silent streams are dropped when no sample was found, so the bank counts as empty;
    // StartEngine chooses its result by that count.
    if (found == 0)
        bank.FreeAll();
}

void VehicleAudio::CreateGroup(KeAudioGroup& bank, const KeResourceBinary* const* resources, unsigned int count)
{
    bank.CreateStreams(count);
    for (unsigned int i = 0; i < count; ++i)
        Give(*bank.GetStream(i), resources[i]);
}

// The position of a resource is its surface number: a plays on surface 0 and d on surface 3, as
// LoopSurface matches the stream index with the current surface. A null keeps its place as a
// stream without data. Reduced cars get no surface loops at all.
void VehicleAudio::CreateSurfaceBank(eBank bank, const KeResourceBinary* a, const KeResourceBinary* b,
                                     const KeResourceBinary* c, const KeResourceBinary* d)
{
    if (m_bReduced)
        return;
    const KeResourceBinary* const resources[k_SURFACE_SETS] = {a, b, c, d};
    CreateGroup(m_banks[bank], resources, k_SURFACE_SETS);
}

void VehicleAudio::CreateSkid(const KeResourceBinary* a, const KeResourceBinary* b, const KeResourceBinary* c,
                              const KeResourceBinary* d)
{
    CreateSurfaceBank(BANK_SKID, a, b, c, d);
}

void VehicleAudio::CreateIdle(const KeResourceBinary* a, const KeResourceBinary* b, const KeResourceBinary* c,
                              const KeResourceBinary* d)
{
    CreateSurfaceBank(BANK_ROLLING, a, b, c, d);
}

// One table serves both adding and removing, so a removal passes the same names and addresses as
// the call that added them. The prefix must be the same in both calls as well, since it forms the
// group name.
void VehicleAudio::ExposeSetup(const char* prefix, unsigned int remove)
{
    KeExposedVarsManager* manager = KeExposedVarsManager::GetInstance();
    if (!manager)
        return;
    const std::string group = std::string(prefix ? prefix : "") + "Audio";
    const char* g = group.c_str();
    const struct
    {
        const char* m_name;
        float* m_value;
        float m_max;
    } values[] = {
        {"Engine Frequency Mul", &m_fEngineFreqMul, 2.0f},  {"Exhuast Frequency Mul", &m_fExhaustFreqMul, 2.0f},
        {"Engine On Volume Mul", &m_fEngineOnVolume, 2.0f}, {"Engine Off Volume Mul", &m_fEngineOffVolume, 2.0f},
        {"Exhuast On Volume Mul", &m_fExhaustOnVolume, 2.0f}, {"Exhuast Off Volume Mul", &m_fExhaustOffVolume, 2.0f},
        {"Gear Volume Mul", &m_fGearVolume, 5.0f},          {"Skid Volume Mul", &m_fSkidVolume, 5.0f},
        {"Idle Volume Mul", &m_fRollingVolume, 5.0f},       {"Pop Volume Mul", &m_fPopVolume, 5.0f},
        {"Susp Volume Mul", &m_fSuspensionVolume, 5.0f},    {"LowLod Volume Mul", &m_fReducedVolume, 2.0f},
        {"Collision Volume Mul", &m_fCollisionVolume, 2.0f},
        {"Collision Metal Vol Mul", &m_fMetalCollisionVolume, 2.0f},
    };
    for (const auto& v : values)
        manager->ExposeF32(g, v.m_name, v.m_value, 0.0f, v.m_max, 0.01f, remove, nullptr, nullptr, nullptr);
}

// Triggers the starter sound once; later calls return 0 and play nothing. The first call returns
// 0.6 when the bank has a stream and otherwise a tiny value that still differs from the 0 of a
// repeated call.
float VehicleAudio::StartEngine()
{
    if (m_bEngineStarted)
        return 0.0f;
    m_bEngineStarted = 1;
    KeAudioGroup& engine = m_banks[BANK_ENGINE];
    engine.TriggerNext(1.0f);
    return engine.GetCount() > 0 ? 0.6f : 0.00001f;
}

// Makes the given state the one the next Update compares with, so a car placed in a new gear or on
// the ground does not set off a shift or landing sound. Skid is taken over directly rather than
// eased in, and any blow-off build-up is lost. The engine-started flag is left as it is.
void VehicleAudio::Reset(const VehicleAudioUpdateParams& params)
{
    m_previous = params;
    m_fSmoothedSkid = params.m_fSkid;
    m_fBlowOffLevel = 0.0f;
}

// Layers, pops, blow-off, spool and whine need a running engine as well as m_bEnabled. BANK_ENGINE
// is deliberately outside that group, so the starter sound is not switched off while the engine is
// not yet running.
void VehicleAudio::UpdateEnabling(uint32_t engineRunning)
{
    const unsigned int engine = m_bEnabled && engineRunning ? 1u : 0u;
    for (KeAudioCrossFade& layers : m_layers)
        layers.SetEnabled(engine);
    for (unsigned int bank = 0; bank < BANK_COUNT; ++bank)
    {
        const bool engineBank =
            bank == BANK_POP || bank == BANK_BLOW_OFF || bank == BANK_SPOOL || bank == BANK_WHINE;
        m_banks[bank].SetEnabled(engineBank ? engine : m_bEnabled);
    }
}

void VehicleAudio::Update(float dt, const VehicleAudioUpdateParams& params)
{
    const VehicleAudioUpdateParams p = m_previous;
    UpdateEnabling(params.m_bEngineRunning);

    const float scale = (m_bReduced ? m_fReducedVolume : 1.0f) * m_fAudioMul;
    // Stays 0 when no layer gave a reference scale, whatever the engine speed.
    const float level = m_fReferenceScale * params.m_fEngineSpeedRatio;
    const float u = params.m_fThrottle;
    UpdateLayers(scale, level, u);

    if (params.m_iGear != p.m_iGear)
    {
        // A change into or out of gear 0 counts as up: 1 to 0 and 0 to 1 both use BANK_GEAR_UP,
        // while 3 to 2 uses BANK_GEAR_DOWN.
        const bool up = params.m_iGear > p.m_iGear || params.m_iGear == 0 || p.m_iGear == 0;
        m_banks[up ? BANK_GEAR_UP : BANK_GEAR_DOWN].TriggerNext(scale * m_fGearVolume);
    }
    UpdateBlowOff(dt, scale, level, u, params.m_iGear != p.m_iGear ? 1 : 0);
    UpdateWhine(scale, params.m_fRoadSpeedRatio, params.m_fDamage);

    // Strict on the old value and inclusive on the new one, so a wiper that reaches exactly 0.5
    // sounds on arrival and not again when it moves on in the same direction: 0.6 to 0.5 triggers,
    // 0.5 to 0.4 does not.
    if (p.m_fWiper > 0.5f && params.m_fWiper <= 0.5f)
        m_banks[BANK_WIPERS_UP].TriggerNext(1.0f);
    if (p.m_fWiper < 0.5f && params.m_fWiper >= 0.5f)
        m_banks[BANK_WIPERS_DOWN].TriggerNext(1.0f);

    UpdateSkidAndRolling(dt, scale, params);

    if (p.m_fTimeInAir > 0.0f && params.m_fTimeInAir == 0.0f)
    {
        // Landing loudness grows with the time spent in the air and is full from half a second:
        // 0.25 s gives 0.5, and 0.5 s or more gives 1. The old time is used because the new one is
        // already zero.
        const float hardness = p.m_fTimeInAir > 0.5f ? 1.0f : 2.0f * p.m_fTimeInAir;
        m_banks[BANK_SUSPENSION].TriggerNext(scale * hardness * m_fSuspensionVolume);
    }
    if (params.m_bExhaustPop)
        m_banks[BANK_POP].TriggerRandom(scale * m_fPopVolume);

    UpdateScrape(dt, scale, params.m_bScraping);
    UpdateCollision(dt, scale, params.m_fImpact, params.m_uImpactMaterial);
    m_previous = params;
}

void VehicleAudio::UpdateLayers(float scale, float level, float u)
{
    float volumes[LAYERS_COUNT];
    if (m_bReduced)
    {
        // With no off layers to carry the sound at closed throttle, the one layer set keeps half
        // its volume there and rises to all of it. With the default volumes and an audio
        // multiplier of 1, v is 0.75 * 0.5 = 0.375, so the result runs from 0.1875 to 0.375.
        const float v = scale * std::max(m_fEngineOnVolume, m_fEngineOffVolume);
        volumes[LAYERS_ENGINE_ON] = u * v + (1.0f - u) * v * 0.5f;
    }
    else
    {
        volumes[LAYERS_ENGINE_ON] = scale * u * m_fEngineOnVolume;
    }
    volumes[LAYERS_EXHAUST_ON] = scale * u * m_fExhaustOnVolume;
    volumes[LAYERS_ENGINE_OFF] = scale * m_fEngineOffVolume;
    volumes[LAYERS_EXHAUST_OFF] = scale * m_fExhaustOffVolume;
    const unsigned int order[LAYERS_COUNT] = {LAYERS_ENGINE_ON, LAYERS_EXHAUST_ON, LAYERS_ENGINE_OFF,
                                              LAYERS_EXHAUST_OFF};
    for (unsigned int set : order)
    {
        const bool engine = set == LAYERS_ENGINE_ON || set == LAYERS_ENGINE_OFF;
        m_layers[set].SetVolRefLevel(level, volumes[set]);
        // The frequency multiplier touches only the pitch reference; volume uses the plain level,
        // so tuning a car's pitch does not move its cross-fade points.
        m_layers[set].SetFreqRefLevel(level * (engine ? m_fEngineFreqMul : m_fExhaustFreqMul));
        m_layers[set].Update();
    }
}

void VehicleAudio::UpdateBlowOff(float dt, float scale, float level, float u, int32_t shifted)
{
    // The valve vents when the driver lifts at high revs: the level builds
    // slowly with throttle held and collapses at 20 per second when it goes,
    // so a lift from full throttle crosses 0.7 within about 0.015 s.
    const float target = !shifted && level > k_BLOW_OFF_LEVEL ? u : 0.0f;
    const float before = m_fBlowOffLevel;
    // A gear change forces the target to 0 for that one call, which can be enough to vent: at 60
    // calls a second a falling step is about 0.33, taking 1.0 to 0.67. Because the level never
    // rises above the throttle, holding 0.7 or less cannot lead to a vent.
    m_fBlowOffLevel = MoveToward(m_fBlowOffLevel, target, (target > m_fBlowOffLevel ? 1.0f : 20.0f) * dt);
    if (before > 0.7f && m_fBlowOffLevel <= 0.7f)
    {
        m_banks[BANK_BLOW_OFF].TriggerNext(scale * m_fBlowOffLevel);
        // Emptied after a vent, so the next one needs at least 0.7 s of renewed build-up at 1 per
        // second.
        m_fBlowOffLevel = 0.0f;
    }
    // The exponent keeps the spool faint while the level is low: a level of 0.25 gives 0.125 of
    // the scale. Only the bank's first stream is used.
    if (KeAudioStream* spool = m_banks[BANK_SPOOL].GetStream(0))
        LoopWhile(*spool, m_fBlowOffLevel > 0.0f, scale * std::pow(m_fBlowOffLevel, 1.5f), eSilence::Pause);
}

void VehicleAudio::UpdateWhine(float scale, float r, float damage)
{
    KeAudioStream* stream = m_banks[BANK_WHINE].GetStream(0);
    if (!stream)
        return;
    const float R = ms_fWhineSpeedRatioMaxVol;
    // Handles a tuned maximum of 0 without dividing by it: standing still then gives 0 and any
    // forward speed gives 1. Negative ratios are silent.
    const float t = r > R ? 1.0f : (r > 0.0f && R > 0.0f ? r / R : 0.0f);
    // Damage blends between the two maximum volumes. With the default values, ratio 0.35 gives t =
    // 0.5, so the volume is 0.1 undamaged and 0.225 at damage 1; the pitch at that ratio is 1.28.
    const float volume = t * (ms_fWhineMaxVolDamaged * damage + ms_fWhineMaxVol * (1.0f - damage));
    if (volume > 0.0f)
        stream->m_params.m_fPitch = ms_fWhineMaxFreq * r + ms_fWhineMinFreq * (1.0f - r);
    LoopWhile(*stream, volume > 0.0f, scale * volume, eSilence::Pause);
}

void VehicleAudio::UpdateSkidAndRolling(float dt, float scale, const VehicleAudioUpdateParams& params)
{
    // Eased at 2 per second, so a full skid takes half a second to build or die away. This runs
    // before the enabled test, so the value keeps following the car while its sound is off.
    m_fSmoothedSkid = MoveToward(m_fSmoothedSkid, params.m_fSkid, 2.0f * dt);
    if (!m_bEnabled)
        return;
    LoopSurface(m_banks[BANK_SKID], params.m_uSurface, m_fSmoothedSkid > 0.0f,
                scale * m_fSmoothedSkid * m_fSkidVolume, eSilence::Pause);
    // Always on for the current surface, so a car at rest keeps its loop playing at zero volume
    // and only a change of surface stops it.
    LoopSurface(m_banks[BANK_ROLLING], params.m_uSurface, true, scale * params.m_fRolling * m_fRollingVolume,
                eSilence::StopPlaying);
}

void VehicleAudio::UpdateScrape(float dt, float scale, uint32_t scraping)
{
    if (!m_bEnabled)
    {
        m_scrape.Stop();
        return;
    }
    // The stream's own group volume doubles as the fade level, while scale and tuning go into
    // m_fVolume, so neither disturbs the other. It rises in half a second and falls in a quarter.
    float& level = m_scrape.m_fGroupVolume;
    level = scraping ? MoveToward(level, 1.0f, 2.0f * dt) : MoveToward(level, 0.0f, 4.0f * dt);
    if (level > 0.0f)
    {
        m_scrape.m_fVolume = scale * m_fScrapeVolume;
        m_scrape.UpdateAudioParams();
        if (!m_scrape.GetIsPlaying())
            m_scrape.Play();
    }
    else if (m_scrape.GetIsPlaying())
    {
        m_scrape.Stop();
    }
}

void VehicleAudio::UpdateCollision(float dt, float scale, float impact, uint32_t material)
{
    // Impacts closer together than 0.1 s are dropped, so a long contact does not retrigger on
    // every call. A dropped impact does not restart the wait.
    if (impact > 0.0f && m_fTimeSinceCollision > 0.1f)
    {
        const float v = std::min(1.0f, scale * impact * m_fCollisionVolume);
        if (material == k_METAL_MATERIAL)
        {
            KeAudioGroup& metal = m_banks[BANK_COLLISION_METAL];
            // Boosted and limited a second time, since v is already at most 1: with the default
            // multiplier 0.5 becomes 0.9, and 0.6 would be 1.08 and is held at 1. A metal hit that
            // arrives while another still plays is not heard, but it starts the 0.1 s wait all the
            // same.
            if (!metal.GetAnyPlaying())
                metal.TriggerRandom(std::min(1.0f, v * m_fMetalCollisionVolume));
        }
        else
        {
            m_banks[BANK_COLLISION].TriggerRandom(v);
        }
        m_fTimeSinceCollision = 0.0f;
    }
    m_fTimeSinceCollision += dt;
}
