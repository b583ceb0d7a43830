#pragma once

#include "game/hud/HUDObjBase.h"
#include "game/track/Minimap.h"

// The HUD's minimap (layout "minimap"): the stage's map drawn by a Minimap
// into a render texture that the layout's "minimap_image" shows as the
// dynamic texture MINIMAP_TEXTURE, at the image's size (128 by 128 without
// one). The race world sets the map's mode every frame and places it at a
// side or back at the top centre. Slot 2 of the HUD. Game thread.
class HUDObjMinimap : public HUDObjBase
{
public:
    static constexpr unsigned int k_DEFAULT_SIZE = 128;

    explicit HUDObjMinimap(const char* name);
    ~HUDObjMinimap() override;

    void OnUpdate(float dt) override;
    // At the left (left set) or right edge, centred vertically, in whole units.
    void SetPositionOnSide(unsigned int left);
    void SetPositionTopCenter();

    unsigned int GetWidth() const { return m_width; }
    unsigned int GetHeight() const { return m_height; }
    unsigned int GetIsCreated() const { return m_created; }

    Minimap m_minimap;
    unsigned int m_minimapMode;
    KeUIControlBase* m_image;
    int m_homeX, m_homeY;

private:
    unsigned int m_width, m_height;
    unsigned int m_created;
};
