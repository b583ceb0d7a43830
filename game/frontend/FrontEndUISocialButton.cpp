#include "game/frontend/FrontEndUISocialButton.h"

#include "engine/core/KeNameHash.h"
#include "engine/online/KeGameCenter.h"
#include "engine/online/KeGooglePlay.h"
#include "engine/online/KeSocialManager.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"

#include <cstdio>

unsigned int FrontEndUISocialButton::SignInLabel()
{
    static const unsigned int s_hash = KeNameHash("SOCIAL_SIGN_IN");
    return s_hash;
}

unsigned int FrontEndUISocialButton::SignOutLabel()
{
    static const unsigned int s_hash = KeNameHash("SOCIAL_SIGN_OUT");
    return s_hash;
}

void FrontEndUISocialButton::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlButton::OnCreate(setup);
    m_iconHash = 0;
    m_service = SERVICE_SOCIAL;
    m_fTextOffsetY = -2.0f;
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        int n = 0;
        const bool isInt = property.m_pValue && std::sscanf(property.m_pValue, "%i", &n) == 1;
        if (property.m_key.Compare("socialtexture"))
            m_iconHash = HashValue(property.m_pValue);
        else if (property.m_key.Compare("isFacebook") && isInt && n)
            m_service = SERVICE_SOCIAL;
        else if (property.m_key.Compare("isGoogleplus") && isInt && n)
            m_service = SERVICE_OTHER_GAMES;
        else if (property.m_key.Compare("isGameCenter") && isInt && n)
            m_service = SERVICE_GAME_CENTER;
    }
    // The label is this control's own; the button draws no caption of its own.
    m_uTextId = 0;
    m_labelId = SignInLabel();
}

unsigned int FrontEndUISocialButton::GetIsSignedIn() const
{
    const GameSaveData* save = CurrentSaveData();
    if (!save)
        return 0;
    switch (m_service)
    {
    case SERVICE_SOCIAL: return save->GetIsSaveSignedIn(ProfileIdType::FACEBOOK);
    case SERVICE_OTHER_GAMES: return save->GetIsSaveSignedIn(ProfileIdType::GOOGLE);
    case SERVICE_GAME_CENTER: return save->GetIsSaveSignedIn(ProfileIdType::IOS);
    default: return 0;
    }
}

void FrontEndUISocialButton::OnRender()
{
    m_labelId = GetIsSignedIn() ? SignOutLabel() : SignInLabel();
    KeUIControlButton::OnRender();
    if (!g_pKeUIManager || !m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    float start = 0.0f;
    if (const KeUIManager::TextureEntry* icon = g_pKeUIManager->GetTexture(m_iconHash))
    {
        const float w = float(icon->m_uWidth);
        const float h = float(icon->m_uHeight);
        renderer.RenderQuad(matrix, KeUIRect(m_rect.x - 10.0f, m_rect.y + (m_rect.height - h) * 0.5f, w, h),
                            m_finalColour, m_iconHash, nullptr, nullptr);
        start = 0.8f * (w + m_rect.x - 10.0f);
    }
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    if (!font)
        return;
    KeUIRect label(m_rect.x + start, m_rect.y, m_rect.width - start - 16.0f, m_rect.height);
    label.x += m_fTextOffsetX;
    label.y += m_fTextOffsetY;
    label.Scale(m_fTextShrinkX, m_fTextShrinkY);
    const KeStringT<unsigned short> text(g_pKeUIManager->GetString(m_labelId));
    m_label.Update(font, matrix, text, float(font->m_uEmSize), label, m_uTextAlign | 0x220u, 0.0f, 1, nullptr);
    renderer.RenderFont(m_label, m_finalColour, 0);
}

void FrontEndUISocialButton::OnTouch(const KeUITouch& touch)
{
    const unsigned int received = m_uPressed;
    KeUIControlButton::OnTouch(touch);
    if (touch.m_uType != KeUITouch::eType_Release || !received)
        return;
    // The label last drawn decides, so a tap acts on the state the player saw.
    const bool signedOut = m_labelId != SignOutLabel();
    switch (m_service)
    {
    case SERVICE_SOCIAL:
        if (g_pKeSocialManager)
        {
            if (signedOut)
                g_pKeSocialManager->Login();
            else
                g_pKeSocialManager->Logout();
        }
        break;
    case SERVICE_GAME_CENTER:
        if (!g_pKeGameCenter)
            break;
        if (signedOut)
            g_pKeGameCenter->Connect();
        else
        {
            g_pKeGameCenter->Disconnect();
            if (g_pKeGameCenter->m_pListener)
                g_pKeGameCenter->m_pListener->OnSignOut();
        }
        break;
    case SERVICE_OTHER_GAMES:
        if (!signedOut && g_pKeGooglePlay && g_pKeGooglePlay->m_pListener)
            g_pKeGooglePlay->m_pListener->OnSignOut();
        break;
    default:
        break;
    }
}
