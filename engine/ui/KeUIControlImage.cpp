/*
 * Draws the control's texture, either stretched over the whole rectangle or fitted inside it.
 * OnCreate reads the two switches that choose, and OnRender fits a copy, so m_rect itself keeps
 * its size.
 */
#include "engine/ui/KeUIControlImage.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"

#include <cstdio>

void KeUIControlImage::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    m_uKeepAspect = setup.m_uKeepAspect;
    const char* upscale = setup.FindProperty("upscale");
    int value = 0;
    if (upscale && std::sscanf(upscale, "%i", &value) == 1)
        m_uUpscale = unsigned(value);
}

void KeUIControlImage::FitDrawRect(KeUIRect& rect, unsigned int, const KeUIResourceTextureTable::TextureEntry* entry)
{
    // A missing or empty texture leaves the rectangle as it is and avoids a division by zero.
    if (!entry || entry->m_uWidth * entry->m_uHeight == 0)
        return;
    const float tw = float(entry->m_uWidth);
    const float th = float(entry->m_uHeight);
    const float aspect = tw / th;
    const float w = rect.width;
    const float h = rect.height;
    // The height at full width, capped at the texture's own. A 200 by 100 texture in a 400 by 50
    // rectangle gives 100, more than 50, so the height decides: 100 by 50, moved right by 150.
    const float h1 = w / aspect < th ? w / aspect : th;
    float newWidth = 0.0f;
    float newHeight = 0.0f;
    if (h1 > h)
    {
        newWidth = aspect * h;
        newHeight = h;
    }
    else
    {
        newWidth = w < tw ? w : tw;
        newHeight = h1;
    }
    rect.x += (w - newWidth) * 0.5f;
    rect.y += (h - newHeight) * 0.5f;
    rect.width = newWidth;
    rect.height = newHeight;
}

void KeUIControlImage::OnRender()
{
    if (m_finalColour.c[3] == 0.0f || !m_pCanvas)
    {
        KeUIControlBase::OnRender();
        return;
    }
    KeUIRect drawRect = m_rect;
    // Either switch is enough to fit. The lock covers the use of the entry pointer.
    if ((m_uKeepAspect || m_uUpscale == 0) && g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        FitDrawRect(drawRect, 0, g_pKeUIManager->GetTexture(m_uTextureHash));
    }
    if (m_uTextureHash)
        m_pCanvas->GetRenderer().RenderQuad(GetWorldMatrix(), drawRect, m_finalColour, m_uTextureHash, nullptr, nullptr);
    KeUIControlBase::OnRender();
}
