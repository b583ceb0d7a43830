/*
 * Cross-fades backgrounds through one static stack of texture hashes and alphas.
 * UpdateBackgroundStack pushes a texture, advances the fades and drops hidden layers; OnRender
 * draws what is left, bottom first, tinted by the control's own colour. Because the stack is
 * shared, advance it once a frame and not once per control, or the fades run too fast.
 */
#include "game/frontend/FrontEndUIBackground.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"

namespace
{
// Alpha per second at which a new background fades in.
KeExposedVarsF32Variable s_speed("Game/FrontEnd/Background/Speed", 1.0f, 0.0f, 10.0f, 0.01f);
}  // namespace

KeCoreArray<FrontEndUIBackground::Info> FrontEndUIBackground::ms_infos;

void FrontEndUIBackground::ClearBackgroundStack()
{
    ms_infos.RemoveAll();
}

void FrontEndUIBackground::UpdateBackgroundStack(float dt, unsigned int textureHash)
{
    bool exists = false;
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        exists = g_pKeUIManager->GetTexture(textureHash) != nullptr;
    }
    if (exists)
    {
        // A new layer starts at alpha 0 and gets its first step below in this same call; at the
        // default speed of 1.0 it is opaque after about one second.
        Info layer;
        layer.m_textureHash = textureHash;
        if (ms_infos.GetCount() == 0)
        {
            // Nothing to fade from: the first background shows at once.
            layer.m_alpha = 1.0f;
            ms_infos.Add(layer);
        }
        else if (ms_infos[ms_infos.GetCount() - 1].m_textureHash != textureHash)
            ms_infos.Add(layer);
    }

    const float step = s_speed.m_value * dt;
    int topOpaque = -1;
    for (int i = int(ms_infos.GetCount()) - 1; i >= 0; --i)
    {
        Info& layer = ms_infos[unsigned(i)];
        layer.m_alpha += step;
        if (layer.m_alpha >= 1.0f)
        {
            layer.m_alpha = 1.0f;
            if (topOpaque < 0)
                topOpaque = i;
        }
    }
    // Layers under the topmost opaque one can no longer be seen.
    for (int k = 0; k < topOpaque && ms_infos.GetCount() >= 2; ++k)
    {
        // Each pass removes the bottom layer by moving the others down one place. With four layers
        // and topOpaque 2, two passes leave the old layers 2 and 3 as 0 and 1.
        for (unsigned int i = 1; i < ms_infos.GetCount(); ++i)
            ms_infos[i - 1] = ms_infos[i];
        ms_infos.SetCount(ms_infos.GetCount() - 1);
    }
}

void FrontEndUIBackground::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas || m_finalColour.c[3] == 0.0f)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    if (ms_infos.GetCount() == 0)
    {
        if (m_uTextureHash)
            renderer.RenderQuad(GetWorldMatrix(), m_rect, m_finalColour, m_uTextureHash, nullptr, nullptr);
        return;
    }
    for (unsigned int i = 0; i < ms_infos.GetCount(); ++i)
    {
        Colour colour = m_finalColour;
        // A control at alpha 0.5 draws a layer of alpha 0.4 at 0.2, so fading the control fades
        // the whole stack.
        colour.c[3] *= ms_infos[i].m_alpha;
        renderer.RenderQuad(GetWorldMatrix(), m_rect, colour, ms_infos[i].m_textureHash, nullptr, nullptr);
    }
}
