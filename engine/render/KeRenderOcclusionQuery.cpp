/*
 * Tracks which occlusion queries an object used in the current frame and reduces their results to
 * one flag. The first m_issued entries of the array are in use and the rest wait for reuse, so
 * Start takes the next entry, End closes the latest one, and Flip reads them all and sets the
 * count back to 0.
 */
#include "engine/render/KeRenderOcclusionQuery.h"

#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"

KeRenderOcclusionQuery::KeRenderOcclusionQuery() : m_issued(0), m_occluded(0), m_lastStarted(0)
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(this, 0);
}

KeRenderOcclusionQuery::~KeRenderOcclusionQuery()
{
    // Unregistering comes first, so the registry no longer holds this object while it is being
    // torn down.
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 0);
    for (uint32_t i = 0; i < m_queries.GetCount(); ++i)
    {
        // The message carries the query name by value, because this object may be gone when the
        // task runs.
        if (m_queries[i].m_name != 0 && g_pRenderManager)
            g_pRenderManager->AddTaskStatic(&RenderThreadRelease, ReleaseMSG{m_queries[i].m_name});
    }
}

unsigned int KeRenderOcclusionQuery::Start(KeRenderContext& context)
{
    // Cleared up front, so that after a failed Start the matching End does nothing.
    m_lastStarted = 0;
    if (m_issued == m_queries.GetCount())
    {
        if (m_queries.Add(KeRenderOcclusionQuery_Platform()) == 0xFFFFFFFFu)
            return 0;
    }
    if (m_issued >= m_queries.GetCount())
        return 0;
    m_queries[m_issued].Start(context);
    ++m_issued;
    m_lastStarted = 1;
    return 1;
}

void KeRenderOcclusionQuery::End(KeRenderContext& context)
{
    if (!m_lastStarted || m_issued == 0)
        return;
    m_lastStarted = 0;
    m_queries[m_issued - 1].End(context);
}

void KeRenderOcclusionQuery::Flip(KeRenderContext& context, unsigned int defaultOccluded)
{
    m_occluded = m_issued != 0 ? 1u : defaultOccluded;
    // With three queries issued and the second visible, the loop sets 0 at the second and never
    // reads the third.
    for (uint32_t i = 0; i < m_issued && m_occluded == 1; ++i)
        m_occluded = m_queries[i].GetIsVisible(context) ? 0u : 1u;
    m_issued = 0;
    m_lastStarted = 0;
}

// m_occluded is left alone, so the last answer stays readable until the next Flip.
void KeRenderOcclusionQuery::Destroy(KeRenderContext& context)
{
    for (uint32_t i = 0; i < m_queries.GetCount(); ++i)
        m_queries[i].Destroy(context);
    m_queries.RemoveAll();
    m_issued = 0;
    m_lastStarted = 0;
}

void KeRenderOcclusionQuery::RenderThreadReleaseManagedResource(KeRenderContext& context, void* object)
{
    static_cast<KeRenderOcclusionQuery*>(object)->Destroy(context);
}

void KeRenderOcclusionQuery::RenderThreadRelease(KeRenderContext& context, ReleaseMSG* message)
{
    if (message)
        KeRenderOcclusionQuery_Platform::DeleteQuery(context, message->m_name);
}
