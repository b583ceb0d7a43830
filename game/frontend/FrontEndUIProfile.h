#pragma once

#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"

// The player's name beside the control's picture, centred together as one
// group; layouts name it "kestaprofile". The name is read from the current save
// each frame. Game thread.
class FrontEndUIProfile : public KeUIControlBase
{
public:
    // Between the picture and the name, in canvas units.
    static constexpr float k_gap = 15.0f;

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override { KeUIControlBase::OnCreate(setup); }

    KeStringT<unsigned short> m_name;
    KeUIFontString m_nameString;
    KeUIRect m_pictureRect;
    KeUIRect m_nameRect;
};
