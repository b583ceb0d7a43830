/*
 * Builds, checks, exposes and serialises the tunable description of a particle effect. WriteChunk
 * stores a live object at the same byte offsets the object uses in memory, so a loaded payload can
 * be cast and used in place. On load, ValidateResource must accept the payload before
 * RegisterParticleDef publishes pointers to its fields through the installed KeParticleExposer and
 * queues its material's shaders. UnRegisterParticleDef undoes the publishing with the same group
 * and names, then has the particle manager detach the emitters. A field added to the definition
 * has to be carried through the exposure, the check and the writer alike.
 */
#include "engine/particle/KeParticleEmitterDef.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleExposer.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/render/KeRenderImageReferences.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace
{
const KeCoreColourF32T<0, 1, 2, 3> k_white(1.0f, 1.0f, 1.0f, 1.0f);
// Where the material reference sits in the chunk image.
constexpr uint32_t k_materialOffset = 0x20;

KeParticleRandomFloat Zero()
{
    return KeParticleRandomFloat{0.0f, 0.0f, 0, 0, nullptr};
}

bool Finite(float value)
{
    return std::isfinite(value);
}

bool FiniteColour(const KeCoreColourF32T<0, 1, 2, 3>& c)
{
    return Finite(c.Red()) && Finite(c.Green()) && Finite(c.Blue()) && Finite(c.Alpha());
}

// Only finiteness matters here: a range whose minimum lies above its maximum passes.
bool SoundRange(const KeParticleRandomFloat& r)
{
    return Finite(r.m_min) && Finite(r.m_max);
}

bool SoundRange(const KeParticleRandomRGBA& r)
{
    return FiniteColour(r.m_min) && FiniteColour(r.m_max);
}

std::string NameOf(const char* name)
{
    // Building a std::string from a null pointer is undefined, so an unnamed range becomes the
    // empty text.
    return name ? std::string(name) : std::string();
}

// The float ranges of the affector group, in exposure order around the colour fade.
KeParticleRandomFloat* const* AffectorRanges(KeParticleEmitterDef& d, KeParticleRandomFloat* (&out)[5])
{
    // The colour fade is a colour range and does not fit this array, so IsSound tests it
    // separately.
    out[0] = &d.m_life;
    out[1] = &d.m_growth;
    out[2] = &d.m_spin;
    out[3] = &d.m_drag;
    out[4] = &d.m_verticalAcceleration;
    return out;
}
} // namespace

// While this is null, Expose does nothing. A definition registered before an exposer is installed
// stays unexposed until Expose is called again, and the exposer has to stay installed until the
// definitions are withdrawn, or their withdrawal reaches nobody.
KeParticleExposer* KeParticleExposer::ms_pInstance = nullptr;

// These defaults already pass IsSound. The sheet starts at 1 x 1 because a width or height of 0
// would fail it.
KeParticleEmitterDef::KeParticleEmitterDef()
    : m_pad0(0), m_spawnRate(Zero()), m_offsetX(Zero()), m_offsetY(Zero()), m_offsetZ(Zero()), m_velocityX(Zero()),
      m_velocityY(Zero()), m_velocityZ(Zero()), m_size(Zero()), m_aspect(Zero()), m_rotation(Zero()),
      m_inheritVelocity(Zero()), m_emitTime(Zero()), m_colour{k_white, k_white, nullptr}, m_containerSizeMul(1.0f),
      m_spriteOffsetMul(0.0f), m_life(Zero()), m_growth(Zero()),
      m_colourFade{KeCoreColourF32T<0, 1, 2, 3>(0, 0, 0, 0), KeCoreColourF32T<0, 1, 2, 3>(0, 0, 0, 0), nullptr},
      m_spin(Zero()), m_drag(Zero()), m_verticalAcceleration(Zero()), m_sheetWidth(1), m_sheetHeight(1),
      m_sheetSpeed(0.0f), m_deathOnSheetEnd(0), m_selfLit(0), m_bloom(0)
{
}

KeParticleEmitterDef::~KeParticleEmitterDef()
{
    // The material type is only forward declared in the header; here it is complete, so its
    // reference can be released.
    m_material = nullptr;
}

KeCoreRefPtr<KeParticleEmitter> KeParticleEmitterDef::Instance()
{
    KeCoreRefPtr<KeParticleEmitter> emitter(KeCoreAllocator::New<KeParticleEmitter>());
    if (emitter)
        emitter->Create(KeCoreRefPtr<KeParticleEmitterDef>(this));
    return emitter;
}

void KeParticleEmitterDef::GetGroup(KeStringT<char>& outGroup) const
{
    outGroup.Sprintf("%s%s", k_groupPrefix, m_name.GetText());
}

// A range named "Spin" appears as a gap "Spin" followed by "Spin_Min", "Spin_Max" and
// "Spin_Invert". The composed names are temporaries that end with each call, so an exposer that
// keeps a name needs its own copy, while the value pointers stay valid as long as the definition
// does.
void KeParticleEmitterDef::ExposeInternal(KeParticleRandomFloat& range, const char* group, unsigned int remove)
{
    KeParticleExposer* exposer = KeParticleExposer::ms_pInstance;
    if (!exposer)
        return;
    const std::string name = NameOf(range.m_pName);
    exposer->ExposeGap(group, name.c_str(), remove);
    exposer->ExposeF32(group, (name + "_Min").c_str(), &range.m_min, 0.0f, 0.0f, 0.0f, remove);
    exposer->ExposeF32(group, (name + "_Max").c_str(), &range.m_max, 0.0f, 0.0f, 0.0f, remove);
    exposer->ExposeBool(group, (name + "_Invert").c_str(), &range.m_invert, remove);
}

// With perChannel 0 the range appears as two whole colours. Otherwise it becomes eight floats,
// minimum first: "Fade_MinR", "Fade_MinG" and so on to "Fade_MaxA" for a range named "Fade".
void KeParticleEmitterDef::ExposeInternal(KeParticleRandomRGBA& range, const char* group, unsigned int remove,
                                          unsigned int perChannel)
{
    KeParticleExposer* exposer = KeParticleExposer::ms_pInstance;
    if (!exposer)
        return;
    const std::string name = NameOf(range.m_pName);
    exposer->ExposeGap(group, name.c_str(), remove);
    if (!perChannel)
    {
        exposer->ExposeRGBAf(group, (name + "_Min").c_str(), &range.m_min, remove);
        exposer->ExposeRGBAf(group, (name + "_Max").c_str(), &range.m_max, remove);
        return;
    }
    const char* const channels[4] = {"R", "G", "B", "A"};
    KeCoreColourF32T<0, 1, 2, 3>* ends[2] = {&range.m_min, &range.m_max};
    const char* const endNames[2] = {"_Min", "_Max"};
    for (unsigned int e = 0; e < 2; ++e)
    {
        // The colour accessors return references, so these addresses point into the range itself
        // and an edit changes the definition directly.
        float* values[4] = {&ends[e]->Red(), &ends[e]->Green(), &ends[e]->Blue(), &ends[e]->Alpha()};
        for (unsigned int c = 0; c < 4; ++c)
            exposer->ExposeF32(group, (name + endNames[e] + channels[c]).c_str(), values[c], 0.0f, 0.0f, 0.0f,
                               remove);
    }
}

void KeParticleEmitterDef::Expose(const char* group, unsigned int remove)
{
    KeParticleExposer* exposer = KeParticleExposer::ms_pInstance;
    if (!exposer || !group)
        return;
    // The limits given here match those IsSound enforces, so an edit kept within them leaves the
    // sheet valid.
    exposer->ExposeU32(group, "Texture Sheet W", &m_sheetWidth, 1, k_maxSheetCells, 1, remove);
    exposer->ExposeU32(group, "Texture Sheet H", &m_sheetHeight, 1, k_maxSheetCells, 1, remove);
    exposer->ExposeF32(group, "Texture Anim Sheet Speed", &m_sheetSpeed, 0.0f, 0.0f, 0.0f, remove);
    exposer->ExposeBool(group, "Texture Death On Anim End", &m_deathOnSheetEnd, remove);
    exposer->ExposeBool(group, "SelfLit", &m_selfLit, remove);
    exposer->ExposeBool(group, "Bloom", &m_bloom, remove);

    const std::string spawn = std::string(group) + "/Spawn";
    exposer->ExposeGap(spawn.c_str(), "Common", remove);
    exposer->ExposeF32(spawn.c_str(), "Container Size Mul", &m_containerSizeMul, 0.0f, 0.0f, 0.0f, remove);
    exposer->ExposeF32(spawn.c_str(), "Sprite Offset Mul", &m_spriteOffsetMul, 0.0f, 0.0f, 0.0f, remove);
    // Walks the spawn ranges as an array starting at m_spawnRate, which works only while those
    // twelve members stay adjacent and of one type.
    KeParticleRandomFloat* ranges = GetSpawnRanges();
    for (unsigned int i = 0; i < k_spawnRangeCount; ++i)
        ExposeInternal(ranges[i], spawn.c_str(), remove);
    ExposeInternal(m_colour, spawn.c_str(), remove, 0);

    const std::string affector = std::string(group) + "/Affector";
    ExposeInternal(m_life, affector.c_str(), remove);
    ExposeInternal(m_growth, affector.c_str(), remove);
    ExposeInternal(m_colourFade, affector.c_str(), remove, 1);
    ExposeInternal(m_spin, affector.c_str(), remove);
    ExposeInternal(m_drag, affector.c_str(), remove);
    ExposeInternal(m_verticalAcceleration, affector.c_str(), remove);
}

uint32_t KeParticleEmitterDef::IsSound() const
{
    // The sizes are unsigned, so the lower test catches just 0; 10 passes and 11 fails.
    if (m_sheetWidth < 1 || m_sheetWidth > k_maxSheetCells || m_sheetHeight < 1 || m_sheetHeight > k_maxSheetCells)
        return 0;
    if (!Finite(m_containerSizeMul) || !Finite(m_spriteOffsetMul) || !Finite(m_sheetSpeed))
        return 0;
    const KeParticleRandomFloat* ranges = GetSpawnRanges();
    for (unsigned int i = 0; i < k_spawnRangeCount; ++i)
    {
        if (!SoundRange(ranges[i]))
            return 0;
    }
    KeParticleRandomFloat* affectors[5];
    // The const_cast only lets the shared helper take the addresses; the ranges are read and never
    // written.
    AffectorRanges(const_cast<KeParticleEmitterDef&>(*this), affectors);
    for (const KeParticleRandomFloat* range : affectors)
    {
        if (!SoundRange(*range))
            return 0;
    }
    return SoundRange(m_colour) && SoundRange(m_colourFade) ? 1u : 0u;
}

uint32_t KeParticleEmitterDef::ValidateResource(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    // Size and alignment come first because the cast below reads fields straight from the payload.
    // A payload larger than the image is accepted, since the name texts lie in it as well.
    if (!payload || payloadSize < k_imageSize || (reinterpret_cast<uintptr_t>(payload) % 8) != 0)
        return 0;
    const KeParticleEmitterDef& image = *static_cast<const KeParticleEmitterDef*>(payload);
    // The memory belongs to the pack. An ordinary count could drop to zero and have the object
    // destroyed there, so only the not-counted mark is accepted.
    if (image.GetRefCount() != k_notCounted)
        return 0;
    // The material is absent or a reference the database resolved to a material.
    if (!KeRenderImageReferences::IsNullOrReference(payload, k_materialOffset,
                                                    "KeRenderMaterial"))
        return 0;
    // Every display name is either absent or a terminated text inside the chunk.
    const char* names[k_spawnRangeCount + 7];
    // Twelve spawn names and seven others fill all 19 entries. A new named range needs a larger
    // array and its own line below, or its text goes unchecked before ExposeInternal reads it.
    unsigned int count = 0;
    for (unsigned int i = 0; i < k_spawnRangeCount; ++i)
        names[count++] = image.GetSpawnRanges()[i].m_pName;
    names[count++] = image.m_colour.m_pName;
    names[count++] = image.m_life.m_pName;
    names[count++] = image.m_growth.m_pName;
    names[count++] = image.m_colourFade.m_pName;
    names[count++] = image.m_spin.m_pName;
    names[count++] = image.m_drag.m_pName;
    names[count++] = image.m_verticalAcceleration.m_pName;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (names[i] && !KeResourceBounds::ContainsText(payload, payloadSize, names[i]))
            return 0;
    }
    return image.IsSound();
}

void KeParticleEmitterDef::RegisterParticleDef(void* payload, uint32_t, void*, uint32_t, void*)
{
    KeParticleEmitterDef* definition = static_cast<KeParticleEmitterDef*>(payload);
    if (!definition)
        return;
    KeStringT<char> group;
    definition->GetGroup(group);
    definition->Expose(group.GetText(), 0);
    // The particle shaders compile before their first draw, not during it.
    KeRenderMaterial* material = definition->m_material.Get();
    // Without a render manager or a material the variables stay exposed and only the shader
    // queuing is skipped.
    if (!material || !g_pRenderManager)
        return;
    for (unsigned int pass = 0; pass < material->GetPassCount(); ++pass)
    {
        const KeRenderMaterial::Pass* p = material->GetPass(pass);
        if (p && p->m_shader)
            g_pRenderManager->GetShaderManager().AddCompile(p->m_shader);
    }
}

void KeParticleEmitterDef::UnRegisterParticleDef(void* payload, uint32_t, void*, uint32_t, void*)
{
    KeParticleEmitterDef* definition = static_cast<KeParticleEmitterDef*>(payload);
    if (!definition)
        return;
    // The group is rebuilt from the name, so the definition's name and its range names must not
    // change between registering and unregistering, or the withdrawal would address other
    // variables.
    KeStringT<char> group;
    definition->GetGroup(group);
    definition->Expose(group.GetText(), 1);
    // The definition's count is not counted, so the emitters' references cannot keep the pack's
    // memory alive; they have to let go here.
    if (g_pKeParticleManager)
        g_pKeParticleManager->ReleaseDefinition(definition);
}

uint32_t KeParticleEmitterDef::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                          const KeParticleEmitterDef& values, const char* materialName)
{
    // The type hash is the one the particle manager installs its handlers under, which leads the
    // chunk back to ValidateResource on load. The values are not checked while writing.
    if (!writer.BeginObject(KeNameHash(k_TypeName), 0, name))
        return 0;
    // BeginObject laid out the count word, its pad and the name (32 bytes).
    writer.Alloc(k_imageSize - 32, 8);
    // Offsets are measured in the live object and reused in the chunk: m_material gives 32,
    // m_spawnRate 40 and m_offsetX 64.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&values);
    auto offsetOf = [base](const void* field) { return uint32_t(static_cast<const uint8_t*>(field) - base); };
    if (materialName)
        writer.PutReference(offsetOf(&values.m_material), KeNameHash("KeRenderMaterial"),
                            KeNameHashFolded(materialName));
    auto putRange = [&](const KeParticleRandomFloat& r) {
        // A range takes 24 bytes. For m_offsetX at 64 the minimum goes to 64, the maximum to 68,
        // the invert flag to 72 and the name pointer to 80; the word at 76 is not written.
        const uint32_t at = offsetOf(&r);
        writer.PutF32(at, r.m_min);
        writer.PutF32(at + 4, r.m_max);
        writer.PutU32(at + 8, r.m_invert);
        if (r.m_pName)
            writer.PutPointer(at + 16, writer.AppendText(r.m_pName));
    };
    auto putColourRange = [&](const KeParticleRandomRGBA& r) {
        // The two colours take 16 bytes each and the name pointer follows at 32. For m_colour at
        // 328 the minimum starts at 328, the maximum at 344 and the pointer sits at 360.
        const uint32_t at = offsetOf(&r);
        const KeCoreColourF32T<0, 1, 2, 3>* ends[2] = {&r.m_min, &r.m_max};
        for (unsigned int e = 0; e < 2; ++e)
        {
            writer.PutF32(at + e * 16, ends[e]->Red());
            writer.PutF32(at + e * 16 + 4, ends[e]->Green());
            writer.PutF32(at + e * 16 + 8, ends[e]->Blue());
            writer.PutF32(at + e * 16 + 12, ends[e]->Alpha());
        }
        if (r.m_pName)
            writer.PutPointer(at + 32, writer.AppendText(r.m_pName));
    };
    // Values go to explicit offsets, so the order of these calls decides only the order in which
    // the name texts are appended.
    for (unsigned int i = 0; i < k_spawnRangeCount; ++i)
        putRange(values.GetSpawnRanges()[i]);
    putColourRange(values.m_colour);
    writer.PutF32(offsetOf(&values.m_containerSizeMul), values.m_containerSizeMul);
    writer.PutF32(offsetOf(&values.m_spriteOffsetMul), values.m_spriteOffsetMul);
    putRange(values.m_life);
    putRange(values.m_growth);
    putColourRange(values.m_colourFade);
    putRange(values.m_spin);
    putRange(values.m_drag);
    putRange(values.m_verticalAcceleration);
    writer.PutU32(offsetOf(&values.m_sheetWidth), values.m_sheetWidth);
    writer.PutU32(offsetOf(&values.m_sheetHeight), values.m_sheetHeight);
    writer.PutF32(offsetOf(&values.m_sheetSpeed), values.m_sheetSpeed);
    writer.PutU32(offsetOf(&values.m_deathOnSheetEnd), values.m_deathOnSheetEnd);
    writer.PutU32(offsetOf(&values.m_selfLit), values.m_selfLit);
    writer.PutU32(offsetOf(&values.m_bloom), values.m_bloom);
    return writer.EndChunk();
}
