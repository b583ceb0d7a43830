/*
 * Builds a GL program on a shader's first use, then uploads its constants while leaving out values
 * GL already has. RenderThreadSet leads into CompileShader, which tries the program cache, falls
 * back to CompileAndLink, and then prepares uniform locations and value caches. Vector and matrix
 * uploads both ask UpdateCache whether a glUniform call is needed. Those calls act on the current
 * program, so RenderThreadSet has to come before them. The context's m_currentProgram mirrors GL's
 * binding and must change together with it.
 */
#include "engine/render/linux/KeRenderShader_Platform.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/linux/KeRenderProgramCache_Platform.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include <cstring>

std::atomic<int> KeRenderShader_Platform::ms_fragmentHighPrecisionOverride{-1};
std::atomic<uint64_t> KeRenderShader_Platform::ms_uniformCallCount{0};
std::atomic<uint64_t> KeRenderShader_Platform::ms_compileCount{0};

namespace
{
// Info logs are read only so that lazy drivers finish the compile; the text is
// dropped, so a bounded stack buffer is enough.
const GLsizei k_infoLogBytes = 1024;

// An override of 0 or more settles the answer without asking GL, so 0 forces the mediump rewrite
// even on a device that has high precision.
uint32_t RenderThreadHasFragmentHighPrecision()
{
    const int forced = KeRenderShader_Platform::ms_fragmentHighPrecisionOverride.load(std::memory_order_relaxed);
    if (forced >= 0)
        return forced ? 1u : 0u;
    GLint range[2] = {0, 0};
    GLint precision = 0;
    glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
    // GL reports zero precision for a format the stage does not support.
    return precision != 0 ? 1u : 0u;
}

uint32_t* AllocateLocations(uint32_t count)
{
    if (count == 0)
        return nullptr;
    return static_cast<uint32_t*>(KeCoreAllocator::ms_pAllocateFunc(count * uint32_t(sizeof(uint32_t)), 4));
}

// A null result, for no registers or no memory, is no error: UpdateCache then reports each upload
// as needed.
KeVector4* AllocateCache(uint32_t count)
{
    if (count == 0)
        return nullptr;
    KeVector4* cache = static_cast<KeVector4*>(KeCoreAllocator::ms_pAllocateFunc(count * uint32_t(sizeof(KeVector4)), 16));
    if (!cache)
        return nullptr;
    // GL sets uniforms to zero at link. The fill differs from that, so even a first upload of
    // zeros compares as changed and is sent.
    const float fill = KeRenderShader_Platform::k_cacheFill;
    for (uint32_t i = 0; i < count; ++i)
        cache[i] = KeVector4(fill, fill, fill, fill);
    return cache;
}

void FreeBlock(void* block)
{
    if (block)
        KeCoreAllocator::ms_pFreeFunc(block);
}

void RenderThreadUseProgram(KeRenderContext& context, uint32_t program)
{
    if (context.m_platform.m_currentProgram == program)
        return;
    glUseProgram(program);
    context.m_platform.m_currentProgram = program;
}
} // namespace

KeRenderShader_Platform::KeRenderShader_Platform()
    : m_pOwner(nullptr), m_pVertexSource(nullptr), m_pFragmentSource(nullptr), m_ppAttributeNames(nullptr),
      m_pAttributeIndices(nullptr), m_ppSamplerNames(nullptr), m_pSamplerUnits(nullptr), m_attributeCount(0),
      m_samplerCount(0), m_vertexSourceLength(0), m_fragmentSourceLength(0), m_program(0), m_compileAttempted(0),
      m_pVertexLocations(nullptr), m_pPixelLocations(nullptr), m_pVertexCache(nullptr), m_pPixelCache(nullptr)
{
}

// The first pass counts matches to size the buffer and the second copies. Each match adds 7 - 5 =
// 2 characters, so "highp float x;" grows from 14 to 16 and gets a buffer of 17 with the
// terminator. Both passes must step over a match alike, or the copy would not fit the count.
char* KeRenderShader_Platform::RewriteHighPrecision(const char* source, uint32_t length, uint32_t& outLength)
{
    static const char k_from[] = "highp";
    static const char k_to[] = "mediump";
    const uint32_t fromLength = sizeof(k_from) - 1;
    const uint32_t toLength = sizeof(k_to) - 1;
    uint32_t matches = 0;
    for (uint32_t i = 0; source && i + fromLength <= length; ++i)
        if (std::memcmp(source + i, k_from, fromLength) == 0)
        {
            ++matches;
            i += fromLength - 1;
        }
    // Summed in 64 bits so the growth cannot wrap; the bound leaves room for the terminator in the
    // allocator's 32-bit size.
    const uint64_t rewritten = uint64_t(length) + uint64_t(matches) * (toLength - fromLength);
    if (rewritten >= 0xFFFFFFFFull)
        return nullptr;
    char* out = static_cast<char*>(KeCoreAllocator::ms_pAllocateFunc(uint32_t(rewritten) + 1, 1));
    if (!out)
        return nullptr;
    uint32_t o = 0;
    for (uint32_t i = 0; i < length;)
    {
        if (i + fromLength <= length && std::memcmp(source + i, k_from, fromLength) == 0)
        {
            std::memcpy(out + o, k_to, toLength);
            o += toLength;
            i += fromLength;
        }
        else
            out[o++] = source[i++];
    }
    out[o] = 0;
    outLength = o;
    return out;
}

uint32_t KeRenderShader_Platform::CheckCompileStatus(uint32_t shader, uint32_t type, const char*, const char*)
{
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE)
    {
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        char log[k_infoLogBytes];
        log[0] = 0;
        if (logLength > 0)
            glGetShaderInfoLog(shader, k_infoLogBytes, nullptr, log);
        log[k_infoLogBytes - 1] = 0;
        // The pass then draws nothing; say why, once per shader.
        std::fprintf(stderr, "KeRenderShader: a %s shader does not compile: %s\n",
                     type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
    }
    return status == GL_FALSE ? 0u : 1u;
}

// A loaded binary and a fresh link share all the steps after linking, because a binary does not
// bring uniform values with it: sampler units and constants have to be set again for either.
void KeRenderShader_Platform::CompileShader(KeRenderContext& context)
{
    m_compileAttempted = 1;
    if (!m_pVertexSource || !m_pFragmentSource)
        return;
    const char* fragmentText = m_pFragmentSource;
    uint32_t fragmentLength = m_fragmentSourceLength;
    char* rewritten = nullptr;
    if (!RenderThreadHasFragmentHighPrecision())
    {
        rewritten = RewriteHighPrecision(m_pFragmentSource, m_fragmentSourceLength, fragmentLength);
        // If the rewrite could not allocate, the text is null: the key becomes 0, CompileAndLink
        // returns 0 and the shader ends with program 0.
        fragmentText = rewritten;
    }
    // The key covers the text the compiler would be given, so a device without
    // high precision keeps its own binaries.
    const uint64_t key = fragmentText ? KeRenderProgramCache_Platform::RenderThreadKey(
                                            m_pVertexSource, m_vertexSourceLength, fragmentText, fragmentLength,
                                            m_ppAttributeNames, m_pAttributeIndices, m_attributeCount)
                                      : 0;
    uint32_t linked = 0;
    if (key)
    {
        m_program = glCreateProgram();
        linked = KeRenderProgramCache_Platform::RenderThreadLoad(m_program, key);
        // A binary GL refused leaves the program unlinked; a fresh one is built as
        // without a cache.
        if (!linked)
        {
            glDeleteProgram(m_program);
            m_program = 0;
        }
    }
    if (!linked)
    {
        linked = CompileAndLink(fragmentText, fragmentLength);
        if (linked && key)
            KeRenderProgramCache_Platform::RenderThreadStore(m_program, key);
    }
    // fragmentText may point into this buffer, so it has to live until the key and the compile are
    // done; glShaderSource keeps its own copy.
    FreeBlock(rewritten);
    if (!linked)
    {
        // CompileAndLink leaves a program object behind even when a shader did not compile, so it
        // is deleted here.
        glDeleteProgram(m_program);
        m_program = 0;
        return;
    }
    const KeRenderShaderConstantTable* vertexTable = m_pOwner ? m_pOwner->GetConstantTable(0) : nullptr;
    const KeRenderShaderConstantTable* pixelTable = m_pOwner ? m_pOwner->GetConstantTable(1) : nullptr;
    // The sampler units below go through glUniform1i, which writes to the current program, so the
    // bind comes first.
    RenderThreadUseProgram(context, m_program);
    const KeRenderShaderConstantTable* tables[2] = {vertexTable, pixelTable};
    uint32_t* locations[2] = {nullptr, nullptr};
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        const KeRenderShaderConstantTable* table = tables[stage];
        if (!table || !(locations[stage] = AllocateLocations(table->m_entryCount)))
            continue;
        // Locations run parallel to the table's entries. GL answers -1 for a uniform the linked
        // program lacks, which becomes 0xFFFFFFFF, the value of k_noLocation that the uploads test
        // for.
        for (uint32_t i = 0; i < table->m_entryCount; ++i)
            locations[stage][i] = uint32_t(glGetUniformLocation(m_program, table->m_pEntries[i].m_pName));
    }
    m_pVertexLocations = locations[0];
    m_pPixelLocations = locations[1];
    m_pVertexCache = vertexTable ? AllocateCache(vertexTable->m_localRegisterCount) : nullptr;
    m_pPixelCache = pixelTable ? AllocateCache(pixelTable->m_localRegisterCount) : nullptr;
    // Once is enough, since uniform values stay with the program object. glUniform1i ignores a
    // location of -1, so an unused sampler does no harm.
    for (uint32_t i = 0; i < m_samplerCount; ++i)
        glUniform1i(glGetUniformLocation(m_program, m_ppSamplerNames[i]), GLint(m_pSamplerUnits[i]));
    ms_compileCount.fetch_add(1, std::memory_order_relaxed);
}

// Both shaders are compiled and checked even when the vertex one fails, so one attempt prints the
// logs of both.
uint32_t KeRenderShader_Platform::CompileAndLink(const char* fragmentText, uint32_t fragmentLength)
{
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    m_program = glCreateProgram();

    const GLchar* vertexText = m_pVertexSource;
    const GLint vertexLength = GLint(m_vertexSourceLength);
    glShaderSource(vertex, 1, &vertexText, &vertexLength);
    glCompileShader(vertex);
    const uint32_t vertexOk = CheckCompileStatus(vertex, GL_VERTEX_SHADER, nullptr, m_pVertexSource);

    uint32_t fragmentOk = 0;
    if (fragmentText)
    {
        const GLint length = GLint(fragmentLength);
        glShaderSource(fragment, 1, &fragmentText, &length);
        glCompileShader(fragment);
        fragmentOk = CheckCompileStatus(fragment, GL_FRAGMENT_SHADER, nullptr, fragmentText);
    }
    if (vertexOk && fragmentOk)
    {
        glAttachShader(m_program, vertex);
        glAttachShader(m_program, fragment);
        // Attribute bindings take effect only at the next link, so they must be made before
        // glLinkProgram.
        for (uint32_t i = 0; i < m_attributeCount; ++i)
            glBindAttribLocation(m_program, m_pAttributeIndices[i], m_ppAttributeNames[i]);
        glLinkProgram(m_program);
        // An attached shader would outlive glDeleteShader until the program goes; once detached,
        // the deletes below free it.
        glDetachShader(m_program, vertex);
        glDetachShader(m_program, fragment);
    }
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return vertexOk && fragmentOk ? 1u : 0u;
}

void KeRenderShader_Platform::FreeArrays()
{
    FreeBlock(m_pVertexLocations);
    FreeBlock(m_pPixelLocations);
    FreeBlock(m_pVertexCache);
    FreeBlock(m_pPixelCache);
    m_pVertexLocations = nullptr;
    m_pPixelLocations = nullptr;
    m_pVertexCache = nullptr;
    m_pPixelCache = nullptr;
}

void KeRenderShader_Platform::FreeShader(KeRenderContext& context)
{
    // Lets RenderThreadSet build again, which also gives a shader that failed earlier another try.
    m_compileAttempted = 0;
    if (m_program)
    {
        // A later program can get the same number, as in a new context; a stale record would make
        // it look current and its glUseProgram would be skipped.
        if (context.m_platform.m_currentProgram == m_program)
            context.m_platform.m_currentProgram = KeRenderContext_Platform::k_none;
        // Without a context (after the device is gone) the name died with it.
        if (context.m_platform.m_glContext)
            glDeleteProgram(m_program);
        m_program = 0;
    }
    FreeArrays();
}

void KeRenderShader_Platform::RenderThreadSet(KeRenderContext& context)
{
    if (!m_compileAttempted)
        CompileShader(context);
    RenderThreadUseProgram(context, m_program);
}

// Returns 0 only when the cache already holds all the values. A forced call skips the comparison
// but still stores them, so later unforced calls compare with the latest values.
uint32_t KeRenderShader_Platform::UpdateCache(uint32_t cacheRegister, uint32_t count, const KeVector4* values,
                                              uint32_t stage, uint32_t force)
{
    KeVector4* cache = stage == 0 ? m_pVertexCache : stage == 1 ? m_pPixelCache : nullptr;
    // The table gives the cache's size. With 16 local registers, 3 values from register 14 are out
    // of range, as 3 > 16 - 14. Testing the register against the size first keeps that subtraction
    // from wrapping.
    const KeRenderShaderConstantTable* table = m_pOwner ? m_pOwner->GetConstantTable(stage) : nullptr;
    // A register range outside the cache cannot be compared: it is simply sent.
    if (cacheRegister == k_noCache || !cache || !table || cacheRegister > table->m_localRegisterCount ||
        count > table->m_localRegisterCount - cacheRegister)
        return 1;
    KeVector4* slot = cache + cacheRegister;
    uint32_t first = 0;
    if (!force)
    {
        // If the first two of 4 registers match and the third does not, first stops at 2: the copy
        // below starts there, but the caller still uploads all 4.
        while (first < count && slot[first] == values[first])
            ++first;
        if (first == count)
            return 0;
    }
    for (uint32_t i = first; i < count; ++i)
        slot[i] = values[i];
    return 1;
}

void KeRenderShader_Platform::RenderThreadSetVectorConstant(KeRenderContext&, uint32_t location, uint32_t cacheRegister,
                                                            uint32_t count, const KeVector4* values, uint32_t stage,
                                                            uint32_t force)
{
    if (count == 0 || !values || !UpdateCache(cacheRegister, count, values, stage, force))
        return;
    // The cache has taken the values although nothing is sent.
    if (location == k_noLocation)
        return;
    glUniform4fv(GLint(location), GLsizei(count), &values->x);
    ms_uniformCallCount.fetch_add(1, std::memory_order_relaxed);
}

// The cache works in registers, not matrices, so one changed register resends all the matrices of
// the call.
void KeRenderShader_Platform::RenderThreadSetMatrixConstant(KeRenderContext&, uint32_t location, uint32_t cacheRegister,
                                                            uint32_t count, const KeVector4* values, uint32_t stage,
                                                            uint32_t force)
{
    if (count == 0 || !values || !UpdateCache(cacheRegister, count, values, stage, force))
        return;
    if (location == k_noLocation)
        return;
    // 12 registers give (12 + 3) / 4 = 3 matrices. With GL_FALSE, which ES 2 requires, each four
    // registers are the four columns of a matrix.
    glUniformMatrix4fv(GLint(location), GLsizei((count + 3) / 4), GL_FALSE, &values->x);
    ms_uniformCallCount.fetch_add(1, std::memory_order_relaxed);
}

// Release cleared the compile-attempted flag, so the next RenderThreadSet rebuilds the program.
void KeRenderShader_Platform::RenderThreadRestoreManagedResource(KeRenderContext&, void*) {}

// object must point to this half itself, not to the definition around it, because a cast from
// void* adjusts nothing.
void KeRenderShader_Platform::RenderThreadReleaseManagedResource(KeRenderContext& context, void* object)
{
    static_cast<KeRenderShader_Platform*>(object)->FreeShader(context);
}
