#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreMultiMap.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/scene/KeSceneNodeBase.h"
#include "engine/scene/KeSceneRTTI.h"

#include <atomic>
#include <cstdint>

class KeRenderCullPlanes;

// Many camera-facing billboards (trees, markers, glows) drawn with one material,
// grouped by texture; each texture has a cull distance, a fade distance and an
// alpha reference. The billboard renderer asks a data set, per window and per
// texture, for the visible billboards sorted by distance.
//
// Owned through counted references (by its scene and by the renderers it was
// given to). Game thread only, apart from RenderThreadCreateType, which only
// builds the declaration. Filled once when a stage is set up; afterwards only
// the sway phases change, in GetEntries.
class KeSceneNodeBillBoardData : public KeSceneNodeBase
{
public:
    struct Entry
    {
        float m_position[3];
        float m_fRadius;      // sqrt(halfWidth^2 + halfHeight^2): the culling sphere
        float m_fHalfWidth;
        float m_fHalfHeight;
        float m_fSwayPhase;   // [0, 1)
        float m_fSwayAmount;  // sideways shift of the top corners at full swing, metres; 0 = none
        float m_fSwayRate;    // phase per second before the sway speed multiplier
        uint32_t m_uLastFrame;
        KeCoreColourU8T<0, 1, 2, 3> m_colour;
    };

    struct EntryType
    {
        KeCoreRefPtr<KeRenderTexture> m_texture;
        KeCoreArray<Entry> m_entries;
        float m_fCullDistance;
        uint32_t m_uAlphaRef; // low byte read
        float m_fFadeDistance;
    };

    // Tuning values ("KestaEngine/KeScene/Billboard/...").
    static std::atomic<float> ms_swaySpeedMul; // Sway Speed Mul, 0 to 20
    static std::atomic<float> ms_maxCull;      // Max Cull: > 0 overrides, 0 = 10,000,000, < 0 per texture

    static constexpr float k_defaultCullDistance = 200.0f;
    static constexpr float k_defaultFadeDistance = 25.0f;
    static constexpr uint32_t k_defaultAlphaRef = 80;
    static constexpr float k_noCullDistance = 10000000.0f;
    // Opaque pair with bit 3 of the low word carried for other platforms.
    static constexpr uint64_t k_opaqueState = 0x0002A001003E67C8ull;
    // Additive glow: blending with one and one, no depth writes.
    static constexpr uint64_t k_additiveState = 0x0002A011003E6744ull;

    // Fade mode 1 (near opaque, far fading), the opaque state, the material held.
    explicit KeSceneNodeBillBoardData(KeRenderMaterial* material);
    // The type factory's object: no material, fade mode 0, opaque state without bit 3.
    explicit KeSceneNodeBillBoardData(const KeSceneRTTIInit&);
    ~KeSceneNodeBillBoardData() override;

    // Counts frames for the once-per-frame sway update.
    void OnUpdate() override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    // Adds a billboard of the texture; the cull distance (200 when not above 0),
    // fade distance and alpha reference are set for the whole texture. reserve
    // sizes the texture's array once. Returns 1, or 0 when memory ran out
    // (nothing added).
    unsigned int Add(KeRenderTexture* texture, const KeVector4& position, float halfWidth, float halfHeight,
                     float swayAmount, float swayPeriodScale, const KeCoreColourU8T<0, 1, 2, 3>& colour,
                     uint32_t reserve, float cullDistance, float fadeDistance, uint32_t alphaRef);
    // The texture's billboards inside the planes and nearer than the cull
    // distance, keyed by distance from the camera (equal distances: the later
    // found first). Advances each one's sway once per frame.
    void GetEntries(KeRenderTexture* texture, KeCoreMultiMap<float, Entry>& out, const KeRenderCullPlanes& planes,
                    const KeVector4& cameraPosition);
    // (effective distance, stored distance); see ms_maxCull.
    void GetCullDistance(KeRenderTexture* texture, float& outEffective, float& outStored) const;
    float GetFadeDistance(KeRenderTexture* texture) const;
    uint32_t GetAlphaRef(KeRenderTexture* texture) const;

    void RenderThreadCreateType(KeRenderContext& context);

    unsigned int GetTypeCount() const { return m_types.GetCount(); }
    KeRenderTexture* GetTypeTexture(unsigned int index) const { return m_types[index].m_value->m_texture.Get(); }
    const EntryType* FindType(KeRenderTexture* texture) const;
    // The texture's billboards, to move or recolour in place; null (count 0)
    // when the set holds none of it. Valid until the next Add.
    Entry* GetTypeEntries(KeRenderTexture* texture, unsigned int& outCount);
    KeRenderMaterial* GetMaterial() const { return m_material.Get(); }
    KeRenderVertexDeclaration* GetVertexDeclaration() const { return m_declaration.Get(); }
    uint32_t GetFadeMode() const { return m_uFadeMode; }
    void SetFadeMode(uint32_t mode) { m_uFadeMode = mode; }
    const KeRenderBlendState& GetState() const { return m_state; }
    void SetState(const KeRenderBlendState& state) { m_state = state; }
    // Reseeds the sway-phase generator (seeded from the clock at construction).
    void SeedRandom(uint32_t seed) { m_random.init_genrand(seed); }

    static KeSceneRTTI ms_RTTI;

private:
    KeCoreMap<KeRenderTexture*, EntryType*> m_types;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRandom m_random;
    uint32_t m_uFadeMode;
    KeRenderBlendState m_state;
    uint32_t m_uFrame;
};

void* new_KeSceneNodeBillBoardData();
