#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/ui/KeUITransform.h"

class KeUIControlBase;

// The driving buttons of a layout tree, placed and sized from the player's
// control options and the physical size of the screen: the button size option
// blends between a small and a large scale of a base width in inches, the
// sides may be swapped, and four arrangements move accelerate, brake and hand
// brake (the last one without steering buttons). The first Init remembers the
// layout's placement, so every later Init starts from the layout and never
// accumulates changes. Serves the race HUD and the previews of the options
// screens. Game thread.
class HUDObjControlsButtons
{
public:
    // The screen's physical width when the application does not know it: 1280
    // pixels at 96 per inch.
    static constexpr float k_UNKNOWN_WIDTH_INCHES = 1280.0f / 96.0f;

    HUDObjControlsButtons();
    ~HUDObjControlsButtons();
    HUDObjControlsButtons(const HUDObjControlsButtons&) = delete;
    HUDObjControlsButtons& operator=(const HUDObjControlsButtons&) = delete;

    // Looks the controls up the first time, then restores and places them.
    void Init(KeUIControlBase* root);
    // Each anchor keeps its colour and takes alpha m_opacity × alpha.
    void SetAnchorAlpha(float alpha);
    void Update(float) {}

    // The width the buttons are sized for: of the screen's inches, the larger
    // when the window is wider than tall, else the smaller; an unknown size (0,
    // negative or not finite) reads as k_UNKNOWN_WIDTH_INCHES.
    static float GetPhysicalWidthInches(unsigned int windowWidth, unsigned int windowHeight, float widthInches,
                                        float heightInches);
    // The anchors' scale for a width in inches and a size option 0..100.
    static float GetScale(float widthInches, float sizePercent);
    // The application's screen, as above.
    static float GetScreenWidthInches();

    KeCoreRefPtr<KeUIControlBase> m_steerLeft, m_steerRight, m_accel, m_brake, m_handBrake, m_use, m_useColour,
        m_anchorLeft, m_anchorRight;
    unsigned int m_found;
    KeUITransform m_handBrakeLayout, m_accelLayout, m_brakeLayout, m_steerRightLayout, m_steerLeftLayout;
    float m_opacity;

private:
    void Restore();
    void PlaceAnchors(float scale, unsigned int swapped);
    void Arrange(unsigned int arrangement, unsigned int swapped);
};
