#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/ui/KeUIControlImage.h"

// The full-screen background that layouts name "kestabackground". Every
// background control draws one stack shared by the class: the global overlay
// pushes the chosen rally's background once a frame and it fades in over the
// older ones, which are dropped once covered. Game thread.
class FrontEndUIBackground : public KeUIControlImage
{
public:
    // One layer of the stack.
    struct Info
    {
        unsigned int m_textureHash = 0;
        float m_alpha = 0.0f;   // 0..1
    };

    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override { KeUIControlImage::OnCreate(setup); }

    // Pushes the requested background when it exists and differs from the top
    // layer, fades every layer in by the speed variable × dt and drops the layers
    // under the topmost opaque one.
    static void UpdateBackgroundStack(float dt, unsigned int textureHash);
    // Empties the stack (program end, tests).
    static void ClearBackgroundStack();

    static KeCoreArray<Info> ms_infos;   // bottom layer first
};
