#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderSamplerState.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/linux/KeRenderMaterial_Platform.h"

#include <cstdint>
#include <vector>

class KeRenderContext;
class KeResourceChunkWriter;

// Everything a draw needs besides geometry: up to 8 textures with their sampler
// states, an optional vertex declaration, and passes, each with a state word, the
// shader it runs and its own copies of that shader's per-material constants. A
// renderable is drawn with the pass whose index is its render pass number.
//
// Two ways in. Loaded: the chunk payload is this object's image (reference count
// 0xFFFFFFFF, references resolved at registration, a plain pass array inside the
// payload). Run time: KeCoreAllocator::New over shaders, held by KeCoreRefPtr;
// Instance gives an object its private copy. Construction, Instance, the setters
// and destruction on the game thread; RenderThread... on the render thread
// (changes to a material in use go through render tasks).
class KeRenderMaterial : public KeCoreRefCounted<KeRenderMaterial>
{
public:
    static constexpr const char* k_TypeName = "KeRenderMaterial";
    static constexpr uint32_t k_textureCount = 8;

    struct Pass
    {
        KeRenderBlendState m_state;
        KeVector4* m_pVertexConstants; // the shader's vertex local registers, null when none
        KeVector4* m_pPixelConstants;
        KeCoreRefPtr<KeRenderShader> m_shader;
    };

    // A shader per pass.
    struct PassCtor
    {
        KeRenderShader** m_ppShaders;
        unsigned int m_count;
    };

    // What the pack writer needs to lay out one material chunk. References are
    // name hashes (0 = none); a pass's constants default to its shader's and
    // must hold exactly the shader's local register count per stage.
    struct ChunkDesc
    {
        struct PassDesc
        {
            uint64_t m_state = KeRenderBlendState::k_default;
            uint32_t m_shaderHash = 0;
            std::vector<KeVector4> m_vertexConstants;
            std::vector<KeVector4> m_pixelConstants;
        };
        const char* m_pName = nullptr;
        const char* m_pSecondName = nullptr;
        uint32_t m_textureHashes[k_textureCount] = {};
        KeRenderSamplerState m_samplers[k_textureCount];
        uint32_t m_declarationHash = 0;
        std::vector<PassDesc> m_passes;
    };

    // One pass per shader (null shaders make no-op passes), default state words,
    // constants copied from each shader's defaults, empty texture slots, samplers
    // repeat/linear/white, no declaration. When the pass array cannot be allocated
    // the material has no passes; a constant copy that cannot be allocated stays
    // null and that stage's local uniforms are not uploaded.
    explicit KeRenderMaterial(KeRenderShader* shader);
    KeRenderMaterial(KeRenderShader** shaders, unsigned int count);
    explicit KeRenderMaterial(const PassCtor& passes);
    ~KeRenderMaterial();
    KeRenderMaterial(const KeRenderMaterial&) = delete;
    KeRenderMaterial& operator=(const KeRenderMaterial&) = delete;

    // A private copy built from this material's pass shaders (so its constants start
    // from the shaders' defaults), with this material's textures, samplers, state
    // words, declaration and names. Null when allocation failed.
    KeCoreRefPtr<KeRenderMaterial> Instance() const;

    // Applies the pass: the shader's program, textures up to the first empty slot,
    // the state word through the render manager, then the uniforms (unchanged
    // local values are not sent again). A pass index not below the pass count, or a
    // pass without a shader, does nothing.
    void RenderThreadSet(KeRenderContext& context, unsigned int pass);
    // After a world matrix change: re-sends the per-object uniforms of the pass's
    // vertex stage. Same no-op cases as RenderThreadSet.
    void RenderThreadUpdateWorldMatrixConstants(KeRenderContext& context, unsigned int pass);
    // Writes count vec4s into the pass's copy of the stage's local entry
    // constantIndex, from its local register + offset; they reach GL at the next
    // RenderThreadSet. Global entries, count 0, index 0xFFFFFFFF, a missing pass or
    // shader, and writes past the copy change nothing.
    void RenderThreadSetConstant(KeRenderContext& context, unsigned int stage, unsigned int constantIndex,
                                 const KeVector4* values, unsigned int count, unsigned int offset, unsigned int pass);

    // No work on registration; unregistration drops the declaration, the pass
    // shaders and the textures (they may be unloaded next).
    void RegisterResource(KeRenderContext&, void*) {}
    void UnRegisterResource(KeRenderContext& context, void* unused);

    // Checks a relocated material chunk: reference count 0xFFFFFFFF, names inside
    // the payload and not owned, the pass array and every constant copy inside the
    // payload, each copy exactly its pass shader's local register count (shaders,
    // textures and the declaration were checked by their own validators: the
    // database resolves references only to registered chunks of the referenced
    // class). Returns 1 when sound.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Writes one material chunk. Returns 0 (the writer's error set, or a pass whose
    // constants are given with no shader) on failure.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const ChunkDesc& desc);

    // ---- Game-thread set-up and inspection ---------------------------------------
    unsigned int GetPassCount() const { return m_passCount; }
    // Null for an index not below the pass count.
    const Pass* GetPass(unsigned int pass) const { return pass < m_passCount ? &m_pPasses[pass] : nullptr; }
    // The same, writable: model registration fills a loaded material's depth
    // passes in place on the render thread before anything draws with them.
    Pass* GetPassForRegistration(unsigned int pass) { return pass < m_passCount ? &m_pPasses[pass] : nullptr; }
    void SetPassState(unsigned int pass, const KeRenderBlendState& state);
    // Null slot index 8 or more is ignored.
    void SetTexture(unsigned int slot, KeRenderTexture* texture);
    KeRenderTexture* GetTexture(unsigned int slot) const
    {
        return slot < k_textureCount ? m_textures[slot].Get() : nullptr;
    }
    void SetSamplerState(unsigned int slot, const KeRenderSamplerState& state);
    const KeRenderSamplerState& GetSamplerState(unsigned int slot) const { return m_samplers[slot & 7u]; }
    void SetVertexDeclaration(KeRenderVertexDeclaration* declaration) { m_declaration = declaration; }
    KeRenderVertexDeclaration* GetVertexDeclaration() const { return m_declaration.Get(); }
    const KeStringT<char>& GetName() const { return m_name; }
    const KeStringT<char>& GetSecondName() const { return m_secondName; }
    void SetNames(const char* name, const char* secondName);

    // Byte layout shared with the pack writer.
    static constexpr uint32_t k_nameOffset = 8;
    static constexpr uint32_t k_secondNameOffset = 32;
    static constexpr uint32_t k_texturesOffset = 56;
    static constexpr uint32_t k_samplersOffset = 120;
    static constexpr uint32_t k_passCountOffset = 184;
    static constexpr uint32_t k_passesOffset = 192;
    static constexpr uint32_t k_declarationOffset = 200;
    static constexpr uint32_t k_size = 216;
    static constexpr uint32_t k_passSize = 32;
    static constexpr uint32_t k_passVertexConstantsOffset = 8;
    static constexpr uint32_t k_passPixelConstantsOffset = 16;
    static constexpr uint32_t k_passShaderOffset = 24;

private:
    void CtorCommon(KeRenderShader* const* shaders, unsigned int count);
    // Frees the run-time pass array (header in front) and the constant copies.
    void FreePasses();

    KeStringT<char> m_name;
    KeStringT<char> m_secondName;
    KeCoreRefPtr<KeRenderTexture> m_textures[k_textureCount];
    KeRenderSamplerState m_samplers[k_textureCount];
    uint32_t m_passCount;
    uint32_t m_unused;
    Pass* m_pPasses;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeRenderMaterial_Platform m_platform;

    friend class KeRenderMaterial_Platform;
    friend struct KeRenderMaterialLayout;
};
