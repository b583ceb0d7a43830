#pragma once

#include "engine/core/KeVector4.h"

#include <atomic>
#include <cstdint>

class KeRenderContext;
class KeRenderShaderDef;

// GL ES half of a shader definition: the GLSL text, attribute and sampler
// bindings as loaded, and the program with its uniform locations and per-stage
// caches of the last uploaded local constants. Embedded in KeRenderShaderDef at
// byte 56 with this exact 112-byte layout (the fields from m_program on are zero
// in packs and are filled on the render thread). Render thread only, apart from
// the read-only loaded fields.
class KeRenderShader_Platform
{
public:
    // Cache register value that asks for an upload without caching.
    static constexpr uint32_t k_noCache = 0xFFFFFFFFu;
    // Location value of a uniform the linked program does not have.
    static constexpr uint32_t k_noLocation = 0xFFFFFFFFu;
    // Fills a fresh cache: no uploaded constant holds it, so every first upload happens.
    static constexpr float k_cacheFill = 3.4028235e37f;

    KeRenderShader_Platform();

    // Builds the program, from the program cache's binary when it has one for these
    // sources on this driver (KeRenderProgramCache_Platform), otherwise from the
    // GLSL, whose linked binary the cache then keeps; sets the compile-attempted
    // flag first, so a failure is not retried. A failure leaves program 0 and no
    // location arrays or caches: uploads are skipped and the program bound is 0.
    void CompileShader(KeRenderContext& context);
    // Deletes the program and frees the location arrays and caches; the next use
    // compiles again.
    void FreeShader(KeRenderContext& context);
    // Compiles when not yet attempted, then makes the program current unless the
    // context already has it current.
    void RenderThreadSet(KeRenderContext& context);

    // Uploads count vec4 registers to the uniform at location. With a cache register
    // other than k_noCache (and a cache for the stage, 0 vertex / 1 pixel), an
    // unforced upload whose values equal the cache from that register on is
    // skipped; otherwise the cache takes the values. count 0 uploads nothing.
    void RenderThreadSetVectorConstant(KeRenderContext& context, uint32_t location, uint32_t cacheRegister,
                                       uint32_t count, const KeVector4* values, uint32_t stage, uint32_t force);
    // The same for 4 x 4 matrices: count registers make (count + 3) / 4 matrices.
    void RenderThreadSetMatrixConstant(KeRenderContext& context, uint32_t location, uint32_t cacheRegister,
                                       uint32_t count, const KeVector4* values, uint32_t stage, uint32_t force);

    // GL_COMPILE_STATUS of a compiled shader object; the info log of a failure is
    // fetched (so drivers that build it lazily finish) but not reported.
    static uint32_t CheckCompileStatus(uint32_t shader, uint32_t type, const char* name, const char* source);

    // Managed-resource hooks: a rebuilt context needs nothing until first use; a
    // dropped one frees the program.
    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);

    // Copies length characters of source into a buffer from the allocator hooks with
    // every "highp" turned into "mediump", for devices whose fragment stage lacks
    // high precision. Returns the buffer (free with KeCoreAllocator::ms_pFreeFunc,
    // zero-terminated) and its length in outLength, or null when allocation failed.
    static char* RewriteHighPrecision(const char* source, uint32_t length, uint32_t& outLength);
    // Whether the device's fragment stage has high-precision floats. -1 asks GL;
    // 0 or 1 overrides the answer (tests of low-precision devices).
    static std::atomic<int> ms_fragmentHighPrecisionOverride;

    KeRenderShaderDef* GetOwner() const { return m_pOwner; }
    uint32_t GetProgram() const { return m_program; }
    uint32_t GetCompileAttempted() const { return m_compileAttempted; }
    uint32_t GetAttributeCount() const { return m_attributeCount; }
    uint32_t GetSamplerCount() const { return m_samplerCount; }
    // One location per entry of the stage's table; null before a successful compile.
    const uint32_t* GetUniformLocations(uint32_t stage) const
    {
        return stage == 0 ? m_pVertexLocations : stage == 1 ? m_pPixelLocations : nullptr;
    }
    const KeVector4* GetConstantCache(uint32_t stage) const
    {
        return stage == 0 ? m_pVertexCache : stage == 1 ? m_pPixelCache : nullptr;
    }

    // glUniform calls issued by all programs so far: what the value caches save.
    static uint64_t GetUniformCallCount() { return ms_uniformCallCount.load(std::memory_order_relaxed); }
    // Programs built so far (successful compiles and programs given from kept binaries).
    static uint64_t GetCompileCount() { return ms_compileCount.load(std::memory_order_relaxed); }

    // Byte layout shared with the pack writer (offsets inside this half).
    static constexpr uint32_t k_ownerOffset = 0;
    static constexpr uint32_t k_vertexSourceOffset = 8;
    static constexpr uint32_t k_fragmentSourceOffset = 16;
    static constexpr uint32_t k_attributeNamesOffset = 24;
    static constexpr uint32_t k_attributeIndicesOffset = 32;
    static constexpr uint32_t k_samplerNamesOffset = 40;
    static constexpr uint32_t k_samplerUnitsOffset = 48;
    static constexpr uint32_t k_attributeCountOffset = 56;
    static constexpr uint32_t k_samplerCountOffset = 60;
    static constexpr uint32_t k_vertexLengthOffset = 64;
    static constexpr uint32_t k_fragmentLengthOffset = 68;
    static constexpr uint32_t k_programOffset = 72;
    static constexpr uint32_t k_size = 112;

private:
    // Shared by the vector and matrix uploads: 1 when the values must go to GL.
    uint32_t UpdateCache(uint32_t cacheRegister, uint32_t count, const KeVector4* values, uint32_t stage,
                         uint32_t force);
    // Creates m_program and links it from the two sources (fragmentText as the
    // compiler is given it); returns 1 when both compiled (the link is then done).
    uint32_t CompileAndLink(const char* fragmentText, uint32_t fragmentLength);
    void FreeArrays();

    KeRenderShaderDef* m_pOwner;
    const char* m_pVertexSource;
    const char* m_pFragmentSource;
    const char* const* m_ppAttributeNames;
    const uint32_t* m_pAttributeIndices;
    const char* const* m_ppSamplerNames;
    const uint32_t* m_pSamplerUnits;
    uint32_t m_attributeCount;
    uint32_t m_samplerCount;
    uint32_t m_vertexSourceLength;
    uint32_t m_fragmentSourceLength;
    uint32_t m_program;
    uint32_t m_compileAttempted;
    uint32_t* m_pVertexLocations;
    uint32_t* m_pPixelLocations;
    KeVector4* m_pVertexCache;
    KeVector4* m_pPixelCache;

    static std::atomic<uint64_t> ms_uniformCallCount;
    static std::atomic<uint64_t> ms_compileCount;

    friend class KeRenderShaderDef;
    friend struct KeRenderShaderDefLayout;
};
