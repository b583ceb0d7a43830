#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/render/linux/KeRenderOcclusionQuery_Platform.h"

#include <cstdint>

class KeRenderContext;

// The occlusion queries one object (an entity, a light flare) issues around its
// draws in a frame, read back one frame later: Start/End around each draw, Flip
// once per frame, then read GetOccluded. The set grows to the most queries issued
// in one frame and keeps their GL queries; a lost context deletes them and they
// are made again on demand (managed-resource registry, level 0).
//
// Owned by its object; constructed and destroyed on any thread (the destructor
// queues the GL deletes), everything else on the render thread.
class KeRenderOcclusionQuery
{
public:
    struct ReleaseMSG
    {
        uint32_t m_name;
    };

    KeRenderOcclusionQuery();
    ~KeRenderOcclusionQuery();
    KeRenderOcclusionQuery(const KeRenderOcclusionQuery&) = delete;
    KeRenderOcclusionQuery& operator=(const KeRenderOcclusionQuery&) = delete;

    // Begins the next query of the frame (adds one when all are in use). Returns
    // 1, or 0 when the set could not grow (nothing is begun; End then ends
    // nothing either).
    unsigned int Start(KeRenderContext& context);
    void End(KeRenderContext& context);
    // Occluded = 1 only when queries were issued this frame and none of them
    // passed a sample (defaultOccluded when none was issued); the scan stops at
    // the first visible one. Starts a new frame.
    void Flip(KeRenderContext& context, unsigned int defaultOccluded);
    // Deletes every GL query and empties the set.
    void Destroy(KeRenderContext& context);

    uint32_t GetOccluded() const { return m_occluded; }
    uint32_t GetIssuedCount() const { return m_issued; }
    uint32_t GetQueryCount() const { return m_queries.GetCount(); }
    const KeRenderOcclusionQuery_Platform& GetQuery(uint32_t index) const { return m_queries[index]; }

    static void RenderThreadRestoreManagedResource(KeRenderContext&, void*) {}
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadRelease(KeRenderContext& context, ReleaseMSG* message);

private:
    KeCoreArray<KeRenderOcclusionQuery_Platform> m_queries;
    uint32_t m_issued;
    uint32_t m_occluded;
    uint32_t m_lastStarted; // 1 when the last Start began a query that End may end
};
