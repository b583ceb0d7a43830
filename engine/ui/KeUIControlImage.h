#pragma once

#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIResourceTextureTable.h"

// Draws one texture over the control's rectangle, optionally fitted to the
// texture's aspect and pixel size. Layout type "image". Game thread.
class KeUIControlImage : public KeUIControlBase
{
public:
    KeUIControlImage() : m_uKeepAspect(0), m_uUpscale(1) {}

    void OnUpdate(float dt) override { KeUIControlBase::OnUpdate(dt); }
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;

    // Fits the rectangle to the entry's aspect, never larger than its pixels,
    // centred on the old centre (mode is not used).
    static void FitDrawRect(KeUIRect& rect, unsigned int mode, const KeUIResourceTextureTable::TextureEntry* entry);

    unsigned int m_uKeepAspect;
    unsigned int m_uUpscale;
};
