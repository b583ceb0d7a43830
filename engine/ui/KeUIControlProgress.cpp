/*
 * Shows a value from the manager's value table as a bar of two caps and a centre, with a fill on
 * top. OnCreate takes texture hashes and the value's id from the layout and measures the pieces.
 * OnUpdate places the bar and turns the value into a ratio from 0 to 1, which OnRender uses to
 * size the fill.
 */
#include "engine/ui/KeUIControlProgress.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlBar.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"

namespace
{
// Returns the fallback without a manager or when the texture is not found. The entry is read under
// the lock.
unsigned int PieceSize(unsigned int hash, unsigned int fallback, bool height)
{
    if (!g_pKeUIManager)
        return fallback;
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(hash);
    return entry ? (height ? entry->m_uHeight : entry->m_uWidth) : fallback;
}
}  // namespace

KeUIControlProgress::KeUIControlProgress()
    : m_barColour(1, 1, 1, 1), m_fillColour(0, 1, 0, 1), m_uLeftWidth(16), m_uRightWidth(16), m_uLeft(k_defaultLeft),
      m_uRight(k_defaultRight), m_uCentre(k_defaultCentre), m_uFill(k_defaultFill), m_uLeftFill(k_defaultLeftFill),
      m_uRightFill(k_defaultRightFill), m_uValueId(0), m_fRatio(0.0f)
{
    m_uReceivesTouches = 1;
    m_bar.height = 16.0f;
}

void KeUIControlProgress::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    m_uLeft = k_defaultLeft;
    m_uRight = k_defaultRight;
    m_uCentre = k_defaultCentre;
    m_uFill = k_defaultFill;
    m_uLeftFill = k_defaultLeftFill;
    m_uRightFill = k_defaultRightFill;
    m_uValueId = 0;
    struct Texture
    {
        const char* key;
        unsigned int* hash;
    };
    // Ties layout keys to members so that one loop can fill them all. "value" is hashed like a
    // texture name but becomes the table id. If a key occurs twice, the later one wins.
    const Texture textures[] = {{"bgleft", &m_uLeft},       {"bgright", &m_uRight},      {"bgcentre", &m_uCentre},
                                {"bgfill", &m_uFill},       {"leftfill", &m_uLeftFill},  {"rightfill", &m_uRightFill},
                                {"value", &m_uValueId}};
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        for (const Texture& texture : textures)
        {
            if (setup.m_pProperties[i].m_key.Compare(texture.key))
                *texture.hash = HashValue(setup.m_pProperties[i].m_pValue);
        }
    }
    // Measured after the loop, since the layout may have replaced the hashes. An unknown cap
    // texture keeps the width held so far, 16 at first.
    m_bar.height = float(PieceSize(m_uCentre, 16, true));
    m_uLeftWidth = PieceSize(m_uLeft, m_uLeftWidth, false);
    m_uRightWidth = PieceSize(m_uRight, m_uRightWidth, false);
}

void KeUIControlProgress::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    // The height set by OnCreate lives in m_bar, so it is passed back in each time the rectangle
    // is rebuilt.
    m_bar = KeUIControlBar::BarRect(m_rect, m_bar.height);
    float value = 0.0f;
    if (m_uValueId && g_pKeUIManager)
    {
        const auto* entry = g_pKeUIManager->m_valueTable.Find(m_uValueId);
        value = entry ? entry->m_value : 0.0f;
    }
    // 1.5 becomes 1 and -0.2 becomes 0. NaN fails both comparisons and also ends at 0.
    m_fRatio = value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
}

void KeUIControlProgress::OnRender()
{
    if (m_finalColour.c[3] == 0.0f || !m_pCanvas)
    {
        KeUIControlBase::OnRender();
        return;
    }
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    KeUIRect a;
    KeUIRect b;
    KeUIRect c;
    KeUIControlBar::Pieces(m_bar, float(m_uLeftWidth), float(m_uRightWidth), a, b, c);
    auto mul = [](const Colour& x, const Colour& y) {
        return Colour(x.c[0] * y.c[0], x.c[1] * y.c[1], x.c[2] * y.c[2], x.c[3] * y.c[3]);
    };
    const Colour bar = mul(m_finalColour, m_barColour);
    // A cap whose hash is 0 borrows the centre texture.
    renderer.RenderQuad(matrix, a, bar, m_uLeft ? m_uLeft : m_uCentre, nullptr, nullptr);
    renderer.RenderQuad(matrix, b, bar, m_uCentre, nullptr, nullptr);
    renderer.RenderQuad(matrix, c, bar, m_uRight ? m_uRight : m_uCentre, nullptr, nullptr);
    if (m_uFill)
    {
        const Colour fill = mul(m_finalColour, m_fillColour);
        // Only the centre piece scales: 200 wide at ratio 0.25 fills 50. The left cap fills as
        // soon as the ratio is above 0, the right one only at 1.
        renderer.RenderQuad(matrix, KeUIRect(b.x, b.y, b.width * m_fRatio, b.height), fill, m_uFill, nullptr, nullptr);
        if (m_fRatio > 0.0f)
            renderer.RenderQuad(matrix, a, fill, m_uLeftFill, nullptr, nullptr);
        if (m_fRatio >= 1.0f)
            renderer.RenderQuad(matrix, c, fill, m_uRightFill, nullptr, nullptr);
    }
    KeUIControlBase::OnRender();
}
