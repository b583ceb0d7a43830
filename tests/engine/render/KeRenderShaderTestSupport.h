#pragma once

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/resource/KeResourceDatabase.h"

#include <cstdint>
#include <string>
#include <vector>

// Shader and material packs for tests, and a database to load them into.
namespace KeRenderShaderTest
{
// A small program with every kind of uniform: vertex globals g_worldViewProj
// (per object) and g_vClipMul; pixel locals g_tint (declared 3, local 0, default
// white), g_pad (declared 4, locals 1-4, unused by the GLSL) and g_bias (declared
// 9, locals 5-10, default zero). The fragment colour is vertex colour x g_tint +
// g_bias[1].
KeRenderShaderDef::ChunkDesc TintDefinition(const char* name);
// Writes definition name + ".def.shader" and shader name + ".shader" (with the
// definition's default local values).
void WriteTintShader(KeResourceChunkWriter& writer, const char* name);
// The bytes of the pack that kepack built from data/shaders (empty when missing).
std::vector<uint8_t> ReadBuiltPack(const char* pack);
// Its .gpu bytes (empty when missing or empty).
std::vector<uint8_t> ReadBuiltPackGpu(const char* pack);
} // namespace KeRenderShaderTest

// Keeps packs registered in a database for one test: each pack is copied into a
// 16-aligned buffer (registration relocates in place) and stays until Release.
// With handlers = 1 the renderer's chunk handlers are installed (their tasks need
// an open render manager); otherwise only the validators, with handlers that run
// the classes' register work directly on a context without GL.
class KeRenderShaderTestDatabase
{
public:
    explicit KeRenderShaderTestDatabase(uint32_t renderHandlers);
    ~KeRenderShaderTestDatabase();

    // Returns RegisterData's result (1 registered, 0 refused).
    uint32_t Load(const std::vector<uint8_t>& bytes);
    // The same with the pack's .gpu bytes.
    uint32_t Load(const std::vector<uint8_t>& cpu, const std::vector<uint8_t>& gpu);
    // Adds the model manager's handlers (models and lights), removed again by the destructor.
    void InstallModelHandlers();
    // Unregisters every pack (the render manager's tasks must then run before the
    // buffers go: Release does not free them until the destructor).
    void UnloadAll();

    template <class T>
    T* Find(const char* name) const
    {
        return m_database.FindResourceByName<T>(name).Get();
    }
    KeResourceDatabase& Database() { return m_database; }
    const char* LastError() const { return m_error; }

private:
    struct Buffer
    {
        uint8_t* m_pBytes;
        uint32_t m_size;
        uint8_t* m_pGpu;
        uint32_t m_gpuSize;
        uint32_t m_registered;
    };

    KeResourceDatabase m_database;
    std::vector<Buffer> m_buffers;
    uint32_t m_renderHandlers;
    uint32_t m_modelHandlers = 0;
    char m_error[KeResourceDatabase::k_ErrorTextSize];
};
