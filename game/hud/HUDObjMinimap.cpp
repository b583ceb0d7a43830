/*
 * Owns the minimap's rendering and places the image control that shows it. The constructor reads
 * size and home place from the layout, creates the map for the current track and registers its
 * target as a dynamic texture, which the destructor removes. Without a track nothing is created,
 * and m_created keeps the update and the destructor away from the map. Placement calls move only
 * the control.
 */
#include "game/hud/HUDObjMinimap.h"

#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/HUDKeys.h"
#include "game/hud/HUDLink.h"
#include "game/track/HUDSubject.h"

#include <cmath>

namespace
{
constexpr const char* k_PREFIX = "hud.hud.ui.layout.";

// A layout is outside bytes: sizes and places are held to what a render
// target and an int can take (NaN reads as the low end).
constexpr float k_MAX_SIZE = 2048.0f;
constexpr float k_MAX_PLACE = 100000.0f;

float Clamped(float value, float low, float high)
{
    return value > low ? (value < high ? value : high) : low;
}

unsigned int Units(float value, float low, float high)
{
    // Converting a negative float to unsigned is undefined, so callers have to pass a low bound of
    // 0 or more.
    return unsigned(Clamped(value, low, high));
}

void Place(KeUIControlBase* control, float x, float y)
{
    control->m_localTransform.m_fPositionX = x;
    control->m_localTransform.m_fPositionY = y;
    control->m_localTransform.m_uDirty = 1;
    control->m_uPositionAnimating = 0;
}
}  // namespace

HUDObjMinimap::HUDObjMinimap(const char* name)
    : HUDObjBase(name, k_PREFIX, nullptr), m_minimapMode(0), m_image(Find("minimap_image")), m_homeX(0), m_homeY(0),
      m_width(k_DEFAULT_SIZE), m_height(k_DEFAULT_SIZE), m_created(0)
{
    // The home place is kept as whole units, read before anything moves the control, so
    // SetPositionTopCenter can bring it back.
    if (m_image)
    {
        m_width = Units(m_image->m_rect.width, 1.0f, k_MAX_SIZE);
        m_height = Units(m_image->m_rect.height, 1.0f, k_MAX_SIZE);
        m_homeX = int(Clamped(m_image->m_localTransform.m_fPositionX, -k_MAX_PLACE, k_MAX_PLACE));
        m_homeY = int(Clamped(m_image->m_localTransform.m_fPositionY, -k_MAX_PLACE, k_MAX_PLACE));
    }
    const Track* track = HUDLink::ms_pLink ? HUDLink::ms_pLink->GetTrack() : nullptr;
    if (!track)
        return;
    m_minimap.Create(*track, m_width, m_height);
    m_created = 1;
    if (g_pKeUIManager && m_minimap.GetTarget())
        g_pKeUIManager->AddDynamicTexture(HUDKeys::MINIMAP_TEXTURE, KeCoreRefPtr<KeRenderTexture>(m_minimap.GetTarget()));
}

HUDObjMinimap::~HUDObjMinimap()
{
    if (m_created)
        m_minimap.Destroy();
    if (g_pKeUIManager)
        g_pKeUIManager->RemoveDynamicTexture(HUDKeys::MINIMAP_TEXTURE);
}

void HUDObjMinimap::SetPositionOnSide(unsigned int left)
{
    if (!m_image)
        return;
    const KeUIControlBase* parent = m_image->GetParent();
    const float parentWidth = parent ? parent->m_rect.width : 1280.0f;
    const float parentHeight = parent ? parent->m_rect.height : 720.0f;
    // The left side is 0 and the right side is what the parent leaves over: a 256 by 256 image in
    // a 1280 by 720 parent goes to x = 1024, y = 232. Truncating keeps the image on whole units.
    const float x = left ? 0.0f : std::trunc(Clamped(parentWidth - m_image->m_rect.width, -k_MAX_PLACE, k_MAX_PLACE));
    const float y = std::trunc(Clamped((parentHeight - m_image->m_rect.height) * 0.5f, -k_MAX_PLACE, k_MAX_PLACE));
    Place(m_image, x, y);
}

void HUDObjMinimap::SetPositionTopCenter()
{
    if (m_image)
        Place(m_image, float(m_homeX), float(m_homeY));
}

void HUDObjMinimap::OnUpdate(float dt)
{
    if (!m_pSubject)
        return;
    if (m_image)
        m_image->m_uVisible = m_pSubject->m_bMinimapOption ? 1u : 0u;
    // The map is updated even while the option hides its image.
    if (m_created)
        m_minimap.Update(dt, *m_pSubject, m_minimapMode);
}
