#pragma once

#include "game/hud/GlobalUIUniqueInfoBase.h"

// The alternative family's screen before the start (slot 0 of the HUD): the
// stage, its prompts and the start buttons (the tutorial's own row in the
// tutorial). "race" starts; Back closes an open panel, else quits the race.
class HUDObjUniqueIntro : public GlobalUIUniqueInfoBase
{
public:
    // The nodes of the other two screens, left out of this one's tree.
    static const unsigned int k_EXCLUDE[];

    explicit HUDObjUniqueIntro(const char* name);

    void OnUpdate(float dt) override;
    void OnEnabledChanged() override;

    KeUIControlBase* m_pButtonsTutorial;
    KeUIControlBase* m_pButtonsIntro;
};
