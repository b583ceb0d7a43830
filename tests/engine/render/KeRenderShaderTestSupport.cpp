/*
 * Supplies renderer tests with a small tint shader and with a database that owns the packs loaded
 * into it. TintDefinition describes the program, and WriteTintShader turns it into a definition
 * chunk and a shader chunk. The database class copies pack bytes into buffers of its own,
 * registers them and keeps them until it is destroyed. Its handlers are either the renderer's or
 * direct ones that call the classes' register functions on one shared context, and the choice made
 * in the constructor also decides what the destructor removes.
 */
#include "tests/engine/render/KeRenderShaderTestSupport.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
// Attribute and uniform names here must agree with the lists in TintDefinition, which describe
// this text to the engine.
const char* const k_tintVertex = "attribute vec3 _p;\n"
                                 "attribute vec4 _c0;\n"
                                 "uniform mat4 g_worldViewProj;\n"
                                 "uniform vec4 g_vClipMul;\n"
                                 "varying lowp vec4 v_colour;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    vec4 position = g_worldViewProj * vec4(_p, 1.0);\n"
                                 "    position.y *= g_vClipMul.y;\n"
                                 "    gl_Position = position;\n"
                                 "    v_colour = _c0;\n"
                                 "}\n";
// g_bias[1] is the second register of g_bias: declared 10, local 6. A test that wants to shift the
// output colour has to set that one, as the other five are not read.
const char* const k_tintFragment = "precision highp float;\n"
                                   "uniform vec4 g_tint;\n"
                                   "uniform vec4 g_pad[4];\n"
                                   "uniform vec4 g_bias[6];\n"
                                   "varying lowp vec4 v_colour;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    gl_FragColor = v_colour * g_tint + g_bias[1];\n"
                                   "}\n";

// The database calls these instead of the renderer's queued tasks when no render
// manager is open: the classes' own register work, on a context without GL.
KeRenderContext& NoGLContext()
{
    // Built on first use and then shared by every direct handler in the process.
    static KeRenderContext s_context;
    return s_context;
}

// The parameter list is the one the database's handler type asks for; only the payload, which is
// the object itself, is used.
template <class T>
void RegisterDirect(void* payload, uint32_t, void*, uint32_t, void*)
{
    static_cast<T*>(payload)->RegisterResource(NoGLContext(), nullptr);
}

template <class T>
void UnRegisterDirect(void* payload, uint32_t, void*, uint32_t, void*)
{
    static_cast<T*>(payload)->UnRegisterResource(NoGLContext(), nullptr);
}

template <class T>
void InstallDirect(KeResourceDatabase& database, const char* className)
{
    // Handlers are chosen by the hash of the class name. Each T gives its own instance of the
    // templates and so its own function pointer, which RemoveDirect must name again to take the
    // handler out.
    database.AddRegisterHandler(KeNameHash(className), &RegisterDirect<T>, 0, 0);
    database.AddUnRegisterHandler(KeNameHash(className), &UnRegisterDirect<T>, 0);
    // The validator is the class's own, so packs are checked here by the same function whatever
    // the register handlers do.
    database.AddValidateHandler(KeNameHash(className), &T::ValidateResource);
}

template <class T>
void RemoveDirect(KeResourceDatabase& database, const char* className)
{
    database.RemoveRegisterHandler(KeNameHash(className), &RegisterDirect<T>);
    database.RemoveUnRegisterHandler(KeNameHash(className), &UnRegisterDirect<T>);
    database.RemoveValidateHandler(KeNameHash(className), &T::ValidateResource);
}
} // namespace

KeRenderShaderDef::ChunkDesc KeRenderShaderTest::TintDefinition(const char* name)
{
    KeRenderShaderDef::ChunkDesc desc;
    desc.m_name = name;
    desc.m_shaderLevel = 3;
    desc.m_vertexSource = k_tintVertex;
    desc.m_fragmentSource = k_tintFragment;
    desc.m_attributes = {{"_p", 0}, {"_c0", 1}};
    typedef KeRenderShaderDef::ChunkDesc::Uniform U;
    // The values are name, matrix flag, global flag, first register, register count and per-object
    // flag.
    U wvp{"g_worldViewProj", 1, 1, 0, 4, 1};
    U clip{"g_vClipMul", 0, 1, 160, 1, 0};
    // The declared ranges are 3, 4 to 7 and 9 to 14. Register 8 is left out, so declared and local
    // numbers differ by more than a fixed shift: 3 becomes 0, but 9 becomes 5.
    U tint{"g_tint", 0, 0, 3, 1, 0};
    U pad{"g_pad", 0, 0, 4, 4, 0};
    U bias{"g_bias", 0, 0, 9, 6, 0};
    // Index 0 is the vertex stage and 1 the pixel stage. The order within a list matters: it sets
    // the entry indices and hands out the local registers that tests compare against.
    desc.m_uniforms[0] = {wvp, clip};
    desc.m_uniforms[1] = {tint, pad, bias};
    return desc;
}

void KeRenderShaderTest::WriteTintShader(KeResourceChunkWriter& writer, const char* name)
{
    const std::string base = name;
    KeRenderShaderDef::ChunkDesc def = TintDefinition((base + ".def.shader").c_str());
    KeRenderShaderDef::WriteChunk(writer, def);
    // One vector for each of the eleven pixel locals. White in g_tint and zero elsewhere make the
    // fragment colour equal to the vertex colour.
    std::vector<KeVector4> pixel(11, KeVector4(0.0f, 0.0f, 0.0f, 0.0f));
    pixel[0] = KeVector4(1.0f, 1.0f, 1.0f, 1.0f);
    // The shader refers to its definition by the hash of the folded name, so the name goes through
    // FoldName before it is hashed.
    KeRenderShader::WriteChunk(writer, (base + ".shader").c_str(),
                               KeNameHash(KeResourceChunkWriter::FoldName((base + ".def.shader").c_str()).c_str()),
                               std::vector<KeVector4>(), pixel);
}

std::vector<uint8_t> KeRenderShaderTest::ReadBuiltPack(const char* pack)
{
    // The pack name serves as both folder and file name: "shaders" gives data/shaders/shaders.cpu
    // under the build directory.
    const std::string path = std::string(KE_TEST_BUILD_DIR) + "/data/" + pack + "/" + pack + ".cpu";
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> KeRenderShaderTest::ReadBuiltPackGpu(const char* pack)
{
    const std::string path = std::string(KE_TEST_BUILD_DIR) + "/data/" + pack + "/" + pack + ".gpu";
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

KeRenderShaderTestDatabase::KeRenderShaderTestDatabase(uint32_t renderHandlers) : m_renderHandlers(renderHandlers)
{
    // Makes LastError an empty string until a load writes to it.
    m_error[0] = 0;
    if (m_renderHandlers)
    {
        KeRenderResourceRegistration::InstallHandlers(m_database);
        return;
    }
    InstallDirect<KeRenderShaderDef>(m_database, "KeRenderShaderDef");
    InstallDirect<KeRenderShader>(m_database, "KeRenderShader");
    InstallDirect<KeRenderMaterial>(m_database, "KeRenderMaterial");
}

KeRenderShaderTestDatabase::~KeRenderShaderTestDatabase()
{
    // Unloading comes first, while the unregister handlers are still installed and the pack bytes
    // still exist. Handlers go next and the buffers last, since the registered objects live inside
    // those buffers.
    UnloadAll();
    if (m_modelHandlers)
        KeModelManager::RemoveHandlers(m_database);
    if (m_renderHandlers)
        KeRenderResourceRegistration::RemoveHandlers(m_database);
    else
    {
        RemoveDirect<KeRenderShaderDef>(m_database, "KeRenderShaderDef");
        RemoveDirect<KeRenderShader>(m_database, "KeRenderShader");
        RemoveDirect<KeRenderMaterial>(m_database, "KeRenderMaterial");
    }
    // Covers refused packs as well, because Load records their buffers too.
    for (Buffer& buffer : m_buffers)
    {
        KeCoreAllocator::ms_pFreeFunc(buffer.m_pBytes);
        if (buffer.m_pGpu)
            KeCoreAllocator::ms_pFreeFunc(buffer.m_pGpu);
    }
}

uint32_t KeRenderShaderTestDatabase::Load(const std::vector<uint8_t>& bytes)
{
    return Load(bytes, std::vector<uint8_t>());
}

uint32_t KeRenderShaderTestDatabase::Load(const std::vector<uint8_t>& cpu, const std::vector<uint8_t>& gpu)
{
    Buffer buffer;
    buffer.m_size = uint32_t(cpu.size());
    // An empty pack still gets 16 bytes, so the database is handed a real pointer along with a
    // size of 0.
    buffer.m_pBytes = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(buffer.m_size ? buffer.m_size : 16, 16));
    if (!cpu.empty())
        std::memcpy(buffer.m_pBytes, cpu.data(), cpu.size());
    buffer.m_gpuSize = uint32_t(gpu.size());
    // Without GPU bytes the pointer stays null, which the destructor checks before it frees.
    buffer.m_pGpu = gpu.empty() ? nullptr : static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(buffer.m_gpuSize, 16));
    if (buffer.m_pGpu)
        std::memcpy(buffer.m_pGpu, gpu.data(), gpu.size());
    KeCoreInterlockedS32 done;
    buffer.m_registered = m_database.RegisterData(buffer.m_pBytes, buffer.m_size, buffer.m_pGpu, buffer.m_gpuSize, &done,
                                                  0xFFFFFFFFu, m_error, sizeof(m_error));
    // Counts as loaded only if the pack was accepted and the done value already reads k_DoneLoaded
    // when RegisterData returns.
    if (buffer.m_registered && done.Get() != KeResourceDatabase::k_DoneLoaded)
        buffer.m_registered = 0;
    // Kept even after a refusal, so that the destructor frees the memory. The vector may move its
    // Buffer records as it grows, but the pack bytes they point to stay where they were
    // registered.
    m_buffers.push_back(buffer);
    return buffer.m_registered;
}

void KeRenderShaderTestDatabase::InstallModelHandlers()
{
    // A second call does nothing; the flag also tells the destructor to remove these handlers.
    if (m_modelHandlers)
        return;
    KeModelManager::InstallHandlers(m_database);
    m_modelHandlers = 1;
}

void KeRenderShaderTestDatabase::UnloadAll()
{
    for (Buffer& buffer : m_buffers)
        if (buffer.m_registered)
        {
            m_database.UnregisterData(buffer.m_pBytes, buffer.m_size, buffer.m_pGpu, buffer.m_gpuSize);
            // Clearing the flag makes UnloadAll repeatable: a test may call it, and the
            // destructor's own call then finds nothing left to unregister. The memory itself is
            // not freed here.
            buffer.m_registered = 0;
        }
}
