#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/particle/KeParticleRandomFloat.h"
#include "engine/particle/KeParticleRandomRGBA.h"

#include <cstdint>

class KeParticleEmitter;
class KeRenderMaterial;
class KeResourceChunkWriter;

// The definition of one particle effect (dust, smoke, sparks): how fast and
// where sprites spawn, how they move, grow, fade and animate, and the material
// they are drawn with. Loaded in place from a resource pack (the chunk payload
// is this object's image, 0x230 bytes, its count never counted), or made at run
// time. Emitters are made from it by Instance.
//
// Everything that reaches the particle code from a pack is checked first
// (ValidateResource): ranges must be finite, the sheet 1 to 10 cells each way,
// names inside the chunk. Game thread only; the exposed variables point at the
// fields, so edits take effect on the next draw from a range.
class KeParticleEmitterDef : public KeCoreRefCounted<KeParticleEmitterDef>
{
public:
    static constexpr const char* k_TypeName = "KeParticleEmitterDef";
    static constexpr uint32_t k_imageSize = 0x230;
    static constexpr uint32_t k_maxSheetCells = 10;
    static constexpr const char* k_groupPrefix = "KestaEngine.KeParticle.";

    // Every range 0..0 without names, colours white, no material, a 1 x 1
    // sheet without animation, both multipliers 1.
    KeParticleEmitterDef();
    ~KeParticleEmitterDef();
    KeParticleEmitterDef(const KeParticleEmitterDef&) = delete;
    KeParticleEmitterDef& operator=(const KeParticleEmitterDef&) = delete;

    // A new disabled emitter holding this definition; null when memory ran out.
    KeCoreRefPtr<KeParticleEmitter> Instance();

    // Exposes (remove 0) or withdraws (remove 1) every tunable field under group.
    void Expose(const char* group, unsigned int remove);
    static void ExposeInternal(KeParticleRandomFloat& range, const char* group, unsigned int remove);
    static void ExposeInternal(KeParticleRandomRGBA& range, const char* group, unsigned int remove,
                               unsigned int perChannel);
    // "KestaEngine.KeParticle." followed by the definition's name.
    void GetGroup(KeStringT<char>& outGroup) const;

    // 1 when every value an emitter reads is usable: finite ranges, colours and
    // multipliers, sheet width and height 1 to 10. Run-time definitions are
    // checked by the emitter too (it draws nothing from an unsound one).
    uint32_t IsSound() const;
    // Chunk check before registration: the size, the not-counted mark, the name
    // texts inside the payload and IsSound. 1 when the image may be used.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Resource-database handlers: expose the definition and queue its material's
    // shaders for compiling; withdraw the variables and let every emitter of the
    // definition go of it (the pack's memory is about to be freed).
    static void RegisterParticleDef(void* payload, uint32_t payloadSize, void* gpu, uint32_t gpuSize, void* context);
    static void UnRegisterParticleDef(void* payload, uint32_t payloadSize, void* gpu, uint32_t gpuSize,
                                      void* context);
    // Writes values as a definition chunk named name: the range names are those
    // of values' ranges (null for none), the material a reference to the
    // material resource named materialName (null for none; it must be written or
    // allowed as external first). Returns the writer's EndChunk result.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const KeParticleEmitterDef& values,
                               const char* materialName);

    // The twelve spawn ranges in layout order (spawn rate .. emit time) and the
    // six affector ranges' float members (life, growth, spin, drag, vertical
    // acceleration); used by the exposure, the check and the writer.
    static constexpr unsigned int k_spawnRangeCount = 12;
    KeParticleRandomFloat* GetSpawnRanges() { return &m_spawnRate; }
    const KeParticleRandomFloat* GetSpawnRanges() const { return &m_spawnRate; }

    uint32_t m_pad0;
    KeStringT<char> m_name;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    // Spawn ranges (keep contiguous, in this order).
    KeParticleRandomFloat m_spawnRate;      // sprites per second
    KeParticleRandomFloat m_offsetX;        // metres along the emitter's X axis
    KeParticleRandomFloat m_offsetY;
    KeParticleRandomFloat m_offsetZ;
    KeParticleRandomFloat m_velocityX;      // metres per second along X
    KeParticleRandomFloat m_velocityY;
    KeParticleRandomFloat m_velocityZ;
    KeParticleRandomFloat m_size;           // start width, metres
    KeParticleRandomFloat m_aspect;         // height / width
    KeParticleRandomFloat m_rotation;       // start angle, radians
    KeParticleRandomFloat m_inheritVelocity; // share of the emitter's velocity (world space)
    KeParticleRandomFloat m_emitTime;       // seconds of emission after a re-trigger; 0 endless
    KeParticleRandomRGBA m_colour;          // start colour
    float m_containerSizeMul;               // scales the sprite reservation
    float m_spriteOffsetMul;                // raises each quad by this times its height
    // Affector ranges.
    KeParticleRandomFloat m_life;           // seconds; 0 or less: no age limit
    KeParticleRandomFloat m_growth;         // metres per second added to width and height
    KeParticleRandomRGBA m_colourFade;      // subtracted from the colour per second
    KeParticleRandomFloat m_spin;           // radians per second
    KeParticleRandomFloat m_drag;           // speed loss coefficient, 1/metre
    KeParticleRandomFloat m_verticalAcceleration; // metres per second squared (only with drag)
    uint32_t m_sheetWidth;                  // texture sheet columns, 1 to 10
    uint32_t m_sheetHeight;                 // rows, 1 to 10
    float m_sheetSpeed;                     // frames per second; 0 or less: no animation
    uint32_t m_deathOnSheetEnd;
    uint32_t m_selfLit;
    uint32_t m_bloom;
};
static_assert(sizeof(KeParticleEmitterDef) == KeParticleEmitterDef::k_imageSize, "the definition chunk's size");
