/*
 * Shows one of two button rows before the start and answers Back. The rows are looked up once in
 * the constructor and may be null; each enabled change picks between them by the world's tutorial
 * flag.
 */
#include "game/hud/HUDObjUniqueIntro.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/hud/HUDLink.h"

namespace
{
constexpr const char* k_PREFIX = "database.frontend.ui.layout.";
}

const unsigned int HUDObjUniqueIntro::k_EXCLUDE[] = {
    KeNameHashConst("buttons_paused"), KeNameHashConst("buttons_results"), KeNameHashConst("results"),
    KeNameHashConst("paused_banner"),  KeNameHashConst("results_banner"),  KeNameHashConst("besttimep"),
    0};

HUDObjUniqueIntro::HUDObjUniqueIntro(const char* name)
    : GlobalUIUniqueInfoBase(name, k_PREFIX, k_EXCLUDE), m_pButtonsTutorial(Find("buttons_tutorial")),
      m_pButtonsIntro(Find("buttons_intro"))
{
}

void HUDObjUniqueIntro::OnEnabledChanged()
{
    GlobalUIUniqueInfoBase::OnEnabledChanged();
    const HUDLink* world = HUDLink::GetWorld();
    const unsigned int tutorial = world && HUDLink::GetWorld()->GetIsTutorial() ? 1u : 0u;
    if (m_pButtonsTutorial)
        m_pButtonsTutorial->m_uVisible = tutorial;
    // Exactly one row is meant to show; without a world the tutorial flag is 0 and this one is
    // chosen.
    if (m_pButtonsIntro)
        m_pButtonsIntro->m_uVisible = tutorial ? 0u : 1u;
    // This method also runs when the screen is disabled, and then the focus must stay where it is.
    if (m_fTargetAlpha > 0.0f)
        FocusFirst();
}

void HUDObjUniqueIntro::OnUpdate(float dt)
{
    GlobalUIUniqueInfoBase::OnUpdate(dt);
    // Back counts only while no fade is running.
    if (m_fAlpha != m_fTargetAlpha || !GetBackPressed())
        return;
    if (HasSelectedScreen())
    {
        PlayBackSound();
        CloseSelectedScreen();
        return;
    }
    if (HUDLink* world = HUDLink::GetWorld())
        world->Quit();
}
