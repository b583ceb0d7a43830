#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/render/KeRenderTarget.h"

#include <cstdint>

class KeRenderContext;

// The GL ES half of the render target manager: one framebuffer object per target
// description, built on its first bind and kept while every texture it draws into
// is held by someone besides this record. Render thread only.
class KeRenderTargetManager_Platform
{
public:
    static constexpr uint32_t k_display = 0xFFFFFFFFu;

    KeRenderTargetManager_Platform() = default;
    KeRenderTargetManager_Platform(const KeRenderTargetManager_Platform&) = delete;
    KeRenderTargetManager_Platform& operator=(const KeRenderTargetManager_Platform&) = delete;

    // Binds the description's framebuffer, building it when missing; the display
    // target (before its colour texture has a GL name) binds the display's own
    // framebuffer. Nothing without a current GL context.
    void RenderThreadSetRenderTarget(KeRenderContext& context, const KeRenderTarget& target);
    // Index of the description's record (built when missing), or k_display.
    uint32_t RenderThreadFindTarget(KeRenderContext& context, const KeRenderTarget& target);
    // Deletes the framebuffers of records one of whose textures only the record holds.
    void RenderThreadDiscardUnused(KeRenderContext& context);
    // Deletes every framebuffer and drops every record.
    void DestroyAllTargets(KeRenderContext& context);

    uint32_t GetRecordCount() const { return m_records.GetCount(); }
    uint32_t GetFramebuffer(uint32_t record) const { return m_records[record].m_framebuffer; }

    // The display target, whose colour texture marks a request as "the frame".
    KeRenderTarget* m_pDisplayTarget = nullptr;

private:
    struct Record
    {
        KeRenderTarget::ColourSlot m_colour[KeRenderTarget::k_colourSlots];
        KeCoreRefPtr<KeRenderTexture> m_depth;
        uint32_t m_framebuffer = 0;
        uint32_t m_bufferIndex = 0;

        bool Matches(const KeRenderTarget& target) const;
        bool HoldsOnlyReference() const;
    };

    void Bind(KeRenderContext& context, uint32_t framebuffer);
    void DeleteFramebuffer(KeRenderContext& context, uint32_t framebuffer);

    KeCoreArray<Record> m_records;
};
