#pragma once

#include <cstdint>

class KeRenderContext;

// One boolean occlusion query (GL_EXT_occlusion_query_boolean): its GL name,
// made on first use, and the last result read. Query creation is enabled
// process-wide by Open once the device reports the extension; without it no
// query is ever made and every query counts as visible. Render thread only.
class KeRenderOcclusionQuery_Platform
{
public:
    // Called when the GL device is built: enables query creation when the render
    // manager reports the extension and its entry points resolve. Returns 1 when
    // queries are enabled.
    static unsigned int Open(KeRenderContext& context);
    // Disables query creation (device gone).
    static void Close();
    static uint32_t IsEnabled();

    // Makes the GL query if there is none and creation is enabled, then begins it.
    void Start(KeRenderContext& context);
    void End(KeRenderContext& context);
    // Waits for the result. A query without a name counts as visible.
    uint32_t GetIsVisible(KeRenderContext& context);
    // Deletes the GL query; name and result become 0.
    void Destroy(KeRenderContext& context);
    // Deletes a query by name (the owner's destructor queues this).
    static void DeleteQuery(KeRenderContext& context, uint32_t name);

    uint32_t m_name = 0;
    uint32_t m_result = 0;
};
