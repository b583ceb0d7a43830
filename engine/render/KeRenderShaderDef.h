#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/linux/KeRenderShader_Platform.h"

#include <cstdint>
#include <string>
#include <vector>

class KeRenderContext;
class KeResourceChunkWriter;

// One GPU program as data: GLSL ES vertex and fragment text, attribute and sampler
// bindings and the two constant tables (vertex stage, pixel stage) that tie
// uniforms to engine registers. Definitions arrive in packs and are used in place
// (the chunk payload is this object, reference count 0xFFFFFFFF); the GL program
// is built lazily on the render thread, on first use or by the shader manager's
// compile queue, and rebuilt after a lost context.
//
// Owned by the pack that holds it. Loading and lookups on the game thread;
// everything that touches the program (the platform half) on the render thread.
class KeRenderShaderDef : public KeCoreRefCounted<KeRenderShaderDef>
{
public:
    enum eStage : uint32_t
    {
        k_stageVertex = 0,
        k_stagePixel = 1,
    };

    KeRenderShaderDef();
    ~KeRenderShaderDef();
    KeRenderShaderDef(const KeRenderShaderDef&) = delete;
    KeRenderShaderDef& operator=(const KeRenderShaderDef&) = delete;

    // Render thread, from the registration task: enters the platform half in the
    // managed-resource registry (a lost context frees the program). Compiles nothing.
    void RegisterResource(KeRenderContext& context, void* unused);
    // Render thread, from the unregistration task: leaves the compile queue, frees
    // the program, leaves the registry.
    void UnRegisterResource(KeRenderContext& context, void* unused);
    // Compiles unless a compile was attempted already (a failed one is not retried
    // until the program is released).
    void RenderThreadEnsureCompiled(KeRenderContext& context);

    // Checks a relocated definition chunk before anything uses it: reference count
    // 0xFFFFFFFF, name not owned, owner pointing at the object itself, every table,
    // text and array inside the payload, and the program fields zero. Returns 1 when
    // sound.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);

    // What the pack writer needs for one definition chunk.
    struct ChunkDesc
    {
        struct Binding
        {
            std::string m_name;
            uint32_t m_index = 0; // attribute index or texture unit
        };
        struct Uniform
        {
            std::string m_name;
            uint32_t m_matrix = 0;
            uint32_t m_global = 0;
            // The global register for global uniforms; the declared register otherwise.
            uint32_t m_register = 0;
            uint32_t m_count = 1;
            uint32_t m_perObject = 0;
        };
        std::string m_name;
        uint32_t m_shaderLevel = 2;
        std::string m_vertexSource;
        std::string m_fragmentSource;
        std::vector<Binding> m_attributes;
        std::vector<Binding> m_samplers;
        std::vector<Uniform> m_uniforms[2]; // vertex stage, pixel stage
    };
    // Local registers of a stage as the writer assigns them: local uniforms in
    // declaration order, each after the previous one's registers.
    static uint32_t CountLocalRegisters(const std::vector<ChunkDesc::Uniform>& uniforms);
    // Writes one definition chunk (a stage without uniforms gets no table).
    // Returns 0 with the writer's error, or when a uniform does not fit its
    // register file.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const ChunkDesc& desc);

    const KeStringT<char>& GetName() const { return m_name; }
    uint32_t GetShaderLevel() const { return m_shaderLevel; }
    // Null when the stage has no uniforms.
    const KeRenderShaderConstantTable* GetConstantTable(uint32_t stage) const
    {
        return stage == k_stageVertex ? m_pVertexConstants : stage == k_stagePixel ? m_pPixelConstants : nullptr;
    }
    // Local (per-material) vec4 registers of a stage; 0 without a table.
    uint32_t GetLocalRegisterCount(uint32_t stage) const
    {
        const KeRenderShaderConstantTable* table = GetConstantTable(stage);
        return table ? table->m_localRegisterCount : 0u;
    }
    KeRenderShader_Platform& GetPlatform() { return m_platform; }
    const KeRenderShader_Platform& GetPlatform() const { return m_platform; }

    // Byte layout shared with the pack writer.
    static constexpr uint32_t k_nameOffset = 8;
    static constexpr uint32_t k_levelOffset = 32;
    static constexpr uint32_t k_vertexTableOffset = 40;
    static constexpr uint32_t k_pixelTableOffset = 48;
    static constexpr uint32_t k_platformOffset = 56;
    static constexpr uint32_t k_size = 168;

private:
    KeStringT<char> m_name;
    uint32_t m_shaderLevel;
    KeRenderShaderConstantTable* m_pVertexConstants;
    KeRenderShaderConstantTable* m_pPixelConstants;
    KeRenderShader_Platform m_platform;

    friend struct KeRenderShaderDefLayout;
};
