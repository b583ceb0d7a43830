#include "engine/render/linux/KeRenderManager_Platform.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderViewport.h"
#include "engine/render/linux/KeRenderProgramCache_Platform.h"

#include <GLES2/gl2.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
const GLenum k_compareFunctions[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                      GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Codes 10-15 are not produced by the material tools; they fall back to GL_ONE
// rather than sending GL an invalid enum.
const GLenum k_blendFactors[16] = {GL_ZERO,          GL_ONE,       GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,     GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,     GL_ONE_MINUS_DST_COLOR, GL_ONE,       GL_ONE,
                                   GL_ONE,           GL_ONE,       GL_ONE,                 GL_ONE};

// GL ES 2.0 has no min/max equations: codes 2 and 3 fall back to add.
const GLenum k_blendEquations[8] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT,         GL_FUNC_ADD, GL_FUNC_ADD,
                                    GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_ADD};

const uint32_t k_cullBits = 3u;
const uint32_t k_blendBit = 1u << 2;
const uint32_t k_depthWriteBit = 1u << 7;
const uint32_t k_depthTestBit = 1u << 8;
const uint32_t k_depthFuncBits = 7u << 9;
const uint32_t k_stencilBit = 1u << 12;
const uint32_t k_stencilFuncBits = 7u << 13;
const uint32_t k_colourWriteBits = 15u << 18;
const uint32_t k_blendFactorBits = 0x0007FFFFu & ~(7u << 8);         // the four factors
const uint32_t k_blendEquationBits = (7u << 8) | (7u << 19);         // both equations

// Bytes of the process resident now (the second field of /proc/self/statm,
// in pages); 0 when it cannot be read.
uint64_t ResidentBytes()
{
    const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[128];
    const ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    if (length <= 0)
        return 0;
    text[length] = 0;
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    const uint64_t pages = std::strtoull(end, nullptr, 10);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? pages * uint64_t(pageSize) : 0;
}

void SetCap(GLenum cap, uint32_t on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}
} // namespace

KeRenderManager_Platform::KeRenderManager_Platform() : m_stateCallCount(0), m_residentAfterReturn(0)
{
    // Only the interpreted fields come from the default word; the carried bits of
    // the cache are never compared.
    const KeRenderBlendState defaults;
    m_cached.m_low = defaults.m_low & 0x003FFFFFu;
    m_cached.m_high = defaults.m_high & 0x3FFFFFFFu;
}

void KeRenderManager_Platform::RenderThreadOpen(KeRenderContext&)
{
    // glibc moves its thresholds as blocks are freed: the first large freed
    // block raises the size served by mmap, and the size a thread arena's free
    // top must reach before it shrinks, to twice that (up to 64 MiB). A stage
    // load's threads then keep their freed tops resident, which the trim after
    // pack unloads cannot reach (it only trims the main arena's top), and the
    // second load of a race held 10-18 MiB more than the first. Fixed, a free
    // top over 4 MiB is given back as it forms, and blocks up to 32 MiB (the
    // ceiling the moving rule would reach) still come from the arenas, so a
    // frame's large blocks are not mapped and faulted in afresh each time.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

void KeRenderManager_Platform::RenderThreadSetBlendState(KeRenderContext&, const KeRenderBlendState& state,
                                                         uint32_t groupMask, uint32_t cullSwap, uint32_t force)
{
    if (groupMask == 0)
        return;
    uint32_t low = state.m_low;
    const uint32_t high = state.m_high;
    if (cullSwap && (low & k_cullBits) < 2)
        low ^= 1u;

    // With force every field compares as changed (comparing against the inverted
    // cache would skip exactly the fields that differ).
    auto changedLow = [&](uint32_t bits) { return force || ((low ^ m_cached.m_low) & bits) != 0; };
    auto changedHigh = [&](uint32_t bits) { return force || ((high ^ m_cached.m_high) & bits) != 0; };
    auto storeLow = [&](uint32_t bits) { m_cached.m_low = (m_cached.m_low & ~bits) | (low & bits); };
    auto storeHigh = [&](uint32_t bits) { m_cached.m_high = (m_cached.m_high & ~bits) | (high & bits); };

    if (groupMask & k_groupDepthTest)
    {
        if (changedLow(k_depthTestBit))
        {
            SetCap(GL_DEPTH_TEST, low & k_depthTestBit);
            ++m_stateCallCount;
            storeLow(k_depthTestBit);
        }
        if (changedLow(k_depthFuncBits))
        {
            glDepthFunc(k_compareFunctions[(low >> 9) & 7u]);
            ++m_stateCallCount;
            storeLow(k_depthFuncBits);
        }
    }
    if ((groupMask & k_groupDepthWrites) && changedLow(k_depthWriteBit))
    {
        glDepthMask((low & k_depthWriteBit) ? GL_TRUE : GL_FALSE);
        ++m_stateCallCount;
        storeLow(k_depthWriteBit);
    }
    if ((groupMask & k_groupCull) && changedLow(k_cullBits))
    {
        const uint32_t mode = low & k_cullBits;
        if (mode == 2)
        {
            glDisable(GL_CULL_FACE);
            ++m_stateCallCount;
        }
        else
        {
            glEnable(GL_CULL_FACE);
            glCullFace(mode == 1 ? GL_FRONT : GL_BACK);
            m_stateCallCount += 2;
        }
        storeLow(k_cullBits);
    }
    if ((groupMask & k_groupBlendEnable) && changedLow(k_blendBit))
    {
        SetCap(GL_BLEND, low & k_blendBit);
        ++m_stateCallCount;
        storeLow(k_blendBit);
    }
    if (groupMask & k_groupBlendFunc)
    {
        if (changedHigh(k_blendFactorBits))
        {
            glBlendFuncSeparate(k_blendFactors[high & 15u], k_blendFactors[(high >> 4) & 15u],
                                k_blendFactors[(high >> 11) & 15u], k_blendFactors[(high >> 15) & 15u]);
            ++m_stateCallCount;
            storeHigh(k_blendFactorBits);
        }
        if (changedHigh(k_blendEquationBits))
        {
            glBlendEquationSeparate(k_blendEquations[(high >> 8) & 7u], k_blendEquations[(high >> 19) & 7u]);
            ++m_stateCallCount;
            storeHigh(k_blendEquationBits);
        }
    }
    if ((groupMask & k_groupColourWrites) && changedLow(k_colourWriteBits))
    {
        glColorMask((low >> 18) & 1u ? GL_TRUE : GL_FALSE, (low >> 19) & 1u ? GL_TRUE : GL_FALSE,
                    (low >> 20) & 1u ? GL_TRUE : GL_FALSE, (low >> 21) & 1u ? GL_TRUE : GL_FALSE);
        ++m_stateCallCount;
        storeLow(k_colourWriteBits);
    }
    if (groupMask & k_groupStencil)
    {
        if (changedLow(k_stencilBit))
        {
            SetCap(GL_STENCIL_TEST, low & k_stencilBit);
            ++m_stateCallCount;
            storeLow(k_stencilBit);
        }
        // A function change is only sent, and only remembered, while stencil is on:
        // the cache must describe what GL holds.
        if ((low & k_stencilBit) && changedLow(k_stencilFuncBits))
        {
            glStencilFunc(k_compareFunctions[(low >> 13) & 7u], 0, 0xFFFFFFFFu);
            ++m_stateCallCount;
            storeLow(k_stencilFuncBits);
        }
    }
}

void KeRenderManager_Platform::RenderThreadSetViewport(KeRenderContext&, const KeRenderViewport& viewport)
{
    glViewport(viewport.m_x, viewport.m_y, viewport.m_width, viewport.m_height);
    glScissor(viewport.m_x, viewport.m_y, viewport.m_width, viewport.m_height);
    glEnable(GL_SCISSOR_TEST);
}

void KeRenderManager_Platform::RenderThreadClearRenderTarget(KeRenderContext& context, const KeRenderTargetClear& clear)
{
    if (clear.m_flags == 0)
        return;
    // Depth and colour writes must be on for glClear to touch the buffers.
    RenderThreadSetBlendState(context, KeRenderBlendState(), k_groupColourWrites | k_groupDepthWrites, 0, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(clear.m_red, clear.m_green, clear.m_blue, clear.m_alpha);
    glClearDepthf(clear.m_depth);
    glClearStencil(static_cast<GLint>(clear.m_stencil));
    GLbitfield bits = 0;
    if (clear.m_flags & KeRenderTargetClear::k_colour)
        bits |= GL_COLOR_BUFFER_BIT;
    if (clear.m_flags & KeRenderTargetClear::k_depth)
        bits |= GL_DEPTH_BUFFER_BIT;
    if (clear.m_flags & KeRenderTargetClear::k_stencil)
        bits |= GL_STENCIL_BUFFER_BIT;
    if (bits)
        glClear(bits);
    const uint32_t low = m_cached.m_low;
    glColorMask((low >> 18) & 1u ? GL_TRUE : GL_FALSE, (low >> 19) & 1u ? GL_TRUE : GL_FALSE,
                (low >> 20) & 1u ? GL_TRUE : GL_FALSE, (low >> 21) & 1u ? GL_TRUE : GL_FALSE);
}

void KeRenderManager_Platform::RenderThreadBindFramebuffer(KeRenderContext& context, uint32_t framebuffer)
{
    if (context.m_platform.m_boundFramebuffer == framebuffer)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    context.m_platform.m_boundFramebuffer = framebuffer;
}

uint32_t KeRenderManager_Platform::RenderThreadReturnFreedHeap()
{
    // The trim gives back every free page of every arena, and the next race
    // loads into the same places: a race's entry faulted 2-3k pages in again
    // (about 17k faults instead of 14.7k), and the trim itself took 32-60 ms
    // of the render thread at each race's unload. Kept, the pages of one race
    // serve the next, and the resident figure creeps up only by what the
    // holes cannot take (228 to 252 MiB over ten loads of a race without any
    // trim), so the pages go back once that creep, or a larger stage, passes
    // the margin: every third load or so. An unreadable figure gives the
    // pages back every time, as before.
    const uint64_t resident = ResidentBytes();
    if (m_residentAfterReturn && resident && resident <= m_residentAfterReturn + k_heapReturnGrowthBytes)
        return 0;
    malloc_trim(0);
    const uint64_t after = ResidentBytes();
    m_residentAfterReturn = after ? after : 1;
    return 1;
}

void KeRenderManager_Platform::SetProgramCacheDirectory(const char* directory)
{
    KeRenderProgramCache_Platform::SetDirectory(directory);
}
