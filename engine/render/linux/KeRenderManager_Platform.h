#pragma once

#include "engine/render/KeRenderBlendState.h"

#include <cstdint>

class KeRenderContext;
struct KeRenderTargetClear;
struct KeRenderViewport;

// GL ES half of the render manager: applies pass state words with redundant-call
// elimination against the word last applied, and issues the viewport and clear
// calls. Owned by KeRenderManager; render thread only.
//
// The cached word is trusted: after anything that changes GL state behind it
// (device creation, context loss) the manager re-applies everything with force.
class KeRenderManager_Platform
{
public:
    // Groups of the state word selected by a group mask.
    enum : uint32_t
    {
        k_groupColourWrites = 1u << 0,
        k_groupDepthWrites = 1u << 1,
        k_groupCull = 1u << 2,
        k_groupBlendEnable = 1u << 3,
        k_groupDepthTest = 1u << 4,
        k_groupStencil = 1u << 5,
        k_groupBlendFunc = 1u << 6,
    };

    KeRenderManager_Platform();

    // Also fixes the C heap's mmap and trim thresholds for the process, so that
    // what a thread frees at the top of its arena goes back to the system.
    void RenderThreadOpen(KeRenderContext& context);
    void RenderThreadClose(KeRenderContext&) {}

    // Applies the groups of state selected by groupMask, each only where its bits
    // differ from the cached word (every selected group with force). cullSwap turns
    // front-face culling into back-face culling and back into front.
    void RenderThreadSetBlendState(KeRenderContext& context, const KeRenderBlendState& state, uint32_t groupMask,
                                   uint32_t cullSwap, uint32_t force);
    void RenderThreadSetSamplerState(KeRenderContext&) {}
    // glViewport, glScissor and scissor on; never cached.
    void RenderThreadSetViewport(KeRenderContext& context, const KeRenderViewport& viewport);
    void RenderThreadResolveRenderTarget(KeRenderContext&) {}
    // Binds the framebuffer unless the context's cache says it already is.
    void RenderThreadBindFramebuffer(KeRenderContext& context, uint32_t framebuffer);
    // Clears the bound target with colour and depth writes forced on, then restores
    // the colour mask of the cached word.
    void RenderThreadClearRenderTarget(KeRenderContext& context, const KeRenderTargetClear& clear);

    // Gives the C heap's free pages back to the system (glibc's trim) at the
    // first call, and later only once the process's resident memory has grown
    // by more than k_heapReturnGrowthBytes since the last return; the blocks in
    // use stay where they are. Returns 1 when the pages went back, 0 when they
    // are kept for the next load.
    uint32_t RenderThreadReturnFreedHeap();
    // Resident memory a race may add over what the last return left before the
    // free pages go back again, in bytes.
    static constexpr uint64_t k_heapReturnGrowthBytes = 32ull << 20;
    // Where linked programs are kept between runs (KeRenderProgramCache_Platform);
    // null or empty keeps none. Game thread, while no program is being built.
    static void SetProgramCacheDirectory(const char* directory);

    const KeRenderBlendState& GetCachedState() const { return m_cached; }
    // Number of GL state calls issued so far: what redundant-call elimination saves.
    uint64_t GetStateCallCount() const { return m_stateCallCount; }

private:
    KeRenderBlendState m_cached;
    uint64_t m_stateCallCount;
    uint64_t m_residentAfterReturn; // bytes; 0 until the heap was first given back
};
