#pragma once

#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIFontString.h"

// One button of the difficulty choice on the pre-race info screen, layout type
// "kestadifficulty": the difficulty's label and completion icon, dimmed while
// not chosen; while chosen, a highlight with a second label, and a release
// reports k_selectedReleaseEvent instead of the layout's own event. The info
// screen chooses through SetIsSelected. Game thread.
class FrontEndUIDifficulty : public KeUIControlButton
{
public:
    static constexpr unsigned int k_selectedTexture = 0x7BB8BAD8u;
    static constexpr unsigned int k_selectedPressedTexture = 0x9A857567u;
    static constexpr unsigned int k_selectedReleaseEvent = 0x82372A80u;
    static constexpr unsigned int k_selectedLabel = 0x575E360Au;

    FrontEndUIDifficulty();

    void OnUpdate(float dt) override { KeUIControlButton::OnUpdate(dt); }
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;

    void SetIsSelected(unsigned int selected);

    unsigned int m_difficultyTexture;
    unsigned int m_selectedTexture;
    unsigned int m_selectedPressedTexture;
    unsigned int m_isSelected;
    unsigned int m_selectedReleaseEvent;
    unsigned int m_releaseEvent;
    KeUIFontString m_selectedLabel;
};
