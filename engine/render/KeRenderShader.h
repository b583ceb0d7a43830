#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderShaderDef.h"

#include <cstdint>
#include <vector>

class KeRenderContext;
class KeResourceChunkWriter;

// A named shader: the definition (program) it runs and the default values of that
// definition's per-material constants, which materials copy into their passes.
// Loaded from packs in place (reference count 0xFFFFFFFF, the definition a
// resolved resource reference); materials hold shaders by counted pointer.
//
// Owned by the pack that holds it. Lookups on any thread; RenderThreadSet on the
// render thread.
class KeRenderShader : public KeCoreRefCounted<KeRenderShader>
{
public:
    KeRenderShader();
    ~KeRenderShader();
    KeRenderShader(const KeRenderShader&) = delete;
    KeRenderShader& operator=(const KeRenderShader&) = delete;

    // No work: the definition owns the GPU side (its own unregistration frees the program).
    void RegisterResource(KeRenderContext&, void*) {}
    void UnRegisterResource(KeRenderContext&, void*) {}
    // Makes the definition's program current, compiling it first when needed.
    // Without a definition nothing changes.
    void RenderThreadSet(KeRenderContext& context);

    // Checks a relocated shader chunk: reference count 0xFFFFFFFF, name not owned,
    // and each stage's default values inside the payload with exactly the
    // definition's local register count (16-byte aligned). The definition itself was
    // checked before it could be found: the database resolves a reference only to a
    // registered chunk of the referenced class. Returns 1 when sound.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Writes one shader chunk referring to the definition named defHash (0 for
    // none) with the stages' default local constants. Returns 0 with the writer's
    // error on failure.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, uint32_t defHash,
                               const std::vector<KeVector4>& vertexDefaults, const std::vector<KeVector4>& pixelDefaults);

    const KeStringT<char>& GetName() const { return m_name; }
    KeRenderShaderDef* GetDef() const { return m_def.Get(); }
    // The stage's default local constants (GetDef()->GetLocalRegisterCount(stage)
    // vec4s), null when the stage has none.
    const KeVector4* GetDefaultConstants(uint32_t stage) const
    {
        return stage == KeRenderShaderDef::k_stageVertex ? m_pVertexDefaults
                                                         : stage == KeRenderShaderDef::k_stagePixel ? m_pPixelDefaults
                                                                                                    : nullptr;
    }

    // Byte layout shared with the pack writer.
    static constexpr uint32_t k_nameOffset = 8;
    static constexpr uint32_t k_defOffset = 32;
    static constexpr uint32_t k_vertexDefaultsOffset = 40;
    static constexpr uint32_t k_pixelDefaultsOffset = 48;
    static constexpr uint32_t k_size = 56;

private:
    KeStringT<char> m_name;
    KeCoreRefPtr<KeRenderShaderDef> m_def;
    KeVector4* m_pVertexDefaults;
    KeVector4* m_pPixelDefaults;

    friend struct KeRenderShaderLayout;
};
