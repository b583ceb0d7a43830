/*
 * Gives list panels a common look and touch behaviour for their rows: font lookup with fallbacks,
 * heading and line drawing, icon layout, hit tests and the click and box that end a touch. The
 * functions keep no state of their own; a panel passes in the rects and colours it holds. Where a
 * global manager is needed and there is none, the call does nothing or hands back defaults.
 */
#include "game/frontend/FrontEndUIPanelRows.h"

#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRenderer.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"

FrontEndUIPanelRows::Fonts FrontEndUIPanelRows::GetFonts(unsigned int fontHash, unsigned int secondHash)
{
    Fonts fonts;
    if (!g_pKeUIManager)
        return fonts;
    fonts.m_pFont = g_pKeUIManager->GetFont(fontHash);
    if (fonts.m_pFont)
        fonts.m_fSize = float(fonts.m_pFont->m_uEmSize);
    fonts.m_pSecond = g_pKeUIManager->GetFont(secondHash);
    // The second size is read after this substitution, so a missing second font takes the first
    // one's em size along with its glyphs. Only when both are missing does it stay at the
    // fallback.
    if (!fonts.m_pSecond)
        fonts.m_pSecond = fonts.m_pFont;
    if (fonts.m_pSecond)
        fonts.m_fSecondSize = float(fonts.m_pSecond->m_uEmSize);
    return fonts;
}

void FrontEndUIPanelRows::DrawHeading(KeUIRenderer& renderer, const KeMatrix4& matrix, const KeUIRect& rect,
                                      const KeUIFontString& text, const Colour& colour, unsigned int topLine,
                                      const KeUIRect* clip)
{
    // Band and lines scale with the control's alpha, so the heading fades with its panel: at alpha
    // 0.5 the band is drawn at 0.1 and the lines at 0.15.
    const Colour line(0.0f, 0.0f, 0.0f, 0.3f * colour.c[3]);
    renderer.RenderQuad(matrix, rect, Colour(0.0f, 0.0f, 0.0f, 0.2f * colour.c[3]), clip);
    renderer.RenderFont(text, colour, 0);
    if (topLine)
        renderer.RenderQuad(matrix, KeUIRect(rect.x, rect.y, rect.width, 1.0f), line, clip);
    renderer.RenderQuad(matrix, KeUIRect(rect.x, rect.y + rect.height - 1.0f, rect.width, 1.0f), line, clip);
}

void FrontEndUIPanelRows::DrawRowLine(KeUIRenderer& renderer, const KeMatrix4& matrix, const KeUIRect& row,
                                      const Colour& colour, const KeUIRect* clip)
{
    renderer.RenderQuad(matrix, KeUIRect(row.x, row.y + row.height - 1.0f, row.width, 1.0f),
                        Colour(0.0f, 0.0f, 0.0f, 0.3f * colour.c[3]), clip);
}

void FrontEndUIPanelRows::LayOutIcon(unsigned int texture, KeUIRect& ioIcon, KeUIRect& outUv, const KeUIRect& clip)
{
    outUv = KeUIRect();
    const KeUIManager::TextureEntry* entry = g_pKeUIManager ? g_pKeUIManager->GetTexture(texture) : nullptr;
    if (!entry)
        return;
    // The texture entry holds edges but KeUIRect takes a size: left 0.25 and right 0.75 give a
    // width of 0.5.
    outUv = KeUIRect(entry->m_fLeft, entry->m_fTop, entry->m_fRight - entry->m_fLeft, entry->m_fBottom - entry->m_fTop);
    KeUIControlBase::ClipAgainstRect(ioIcon, outUv, clip);
}

unsigned int FrontEndUIPanelRows::GetIsOnTrack(KeUIControlBase& panel, const KeUIRect& track,
                                               const KeUITouch& touch)
{
    KeUIRect grab = track;
    // A negative shrink grows the rect: a track 40 high takes presses over a height of 60.
    grab.Shrink(0.0f, -track.height * 0.25f);
    return panel.GetIsTouchInside(grab, touch.m_fX, touch.m_fY, nullptr) ? 1u : 0u;
}

void FrontEndUIPanelRows::ShowInfo(unsigned int titleId, unsigned int textId)
{
    if (g_pGlobalUI && g_pGlobalUI->GetModal())
        g_pGlobalUI->GetModal()->Show(titleId, textId, GlobalUIModalScreen::TYPE_TUNING, 0.0f, nullptr, nullptr, 0);
}

void FrontEndUIPanelRows::ReleaseHeld(KeUIControlBase& panel, const KeUITouch& touch, unsigned int knobHeld,
                                      const KeUIRect* heldIcon, unsigned int titleId, unsigned int infoId)
{
    if (knobHeld && g_pKeUIManager)
        g_pKeUIManager->TriggerAudio(k_CLICK_SOUND, 1.0f);
    // The touch must end inside the icon as well, so sliding off it before letting go opens
    // nothing.
    if (!heldIcon || !panel.GetIsTouchInside(*heldIcon, touch.m_fX, touch.m_fY, nullptr))
        return;
    if (g_pKeUIManager)
        g_pKeUIManager->TriggerAudio(k_CLICK_SOUND, 1.0f);
    ShowInfo(titleId, infoId);
}

float FrontEndUIPanelRows::TouchY(const KeUIControlBase& panel, const KeUITouch& touch)
{
    // Touch positions are fractions of the canvas: 0.5 on a canvas 640 high gives 320.
    return panel.m_pCanvas ? touch.m_fY * panel.m_pCanvas->GetRenderer().GetCanvasHeight() : 0.0f;
}
