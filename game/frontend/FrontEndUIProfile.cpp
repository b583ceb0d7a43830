/*
 * Lays out and draws a picture and the player's name as one centred group. Each update reads the
 * name, measures it and from its width places both parts; rendering then draws the rects and
 * string that the last update left behind.
 */
#include "game/frontend/FrontEndUIProfile.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProfiles.h"

void FrontEndUIProfile::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    if (!g_pKeUIManager)
        return;
    // Held to the end of the update, because the font pointer is used in both layouts below.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    if (!font)
        return;
    // Display names come from social services as UTF-8: widening bytes would
    // garble every name outside Latin-1.
    m_name.IntDeleteAll();
    const GameSaveData* save = CurrentSaveData();
    if (save && save->GetProfiles())
        KeUTF8toKeString16(save->GetProfiles()->GetMyProfile().m_name.GetText(), m_name);

    const unsigned int flags = KeUIFontString::eFlag_CentreV | KeUIFontString::eFlag_Left;
    const float size = float(font->m_uEmSize);
    // This first layout only measures: the group cannot be centred until the text's width is
    // known.
    m_nameString.Update(font, GetWorldMatrix(), m_name, size, m_rect, flags, 0.0f, 1, &m_rect);
    const float textWidth = m_nameString.m_fMaxLineWidth;
    const float s = 0.8f * m_rect.height;
    // With a control 400 wide and 50 high at x 0 and a name 145 wide, the picture is 40 square,
    // the group 200 wide, the picture starts at 100 and the name at 155.
    m_pictureRect = KeUIRect(m_rect.x + m_rect.width * 0.5f - (textWidth + s + k_gap) * 0.5f,
                             m_rect.y + (m_rect.height - s) * 0.5f, s, s);
    m_nameRect = KeUIRect(m_pictureRect.x + s + k_gap, m_rect.y, m_rect.width, m_rect.height);
    m_nameString.Update(font, GetWorldMatrix(), m_name, size, m_nameRect, flags, 0.0f, 1, &m_nameRect);
}

void FrontEndUIProfile::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    renderer.RenderFont(m_nameString, m_finalColour, 0);
    if (m_uTextureHash)
        renderer.RenderQuad(GetWorldMatrix(), m_pictureRect, m_finalColour, m_uTextureHash, nullptr, nullptr);
}
