/*
 * Runs the two opening hints of the tutorial race as a chain of modal boxes. The first OnRestart
 * shows the first hint, and OnCloseModalDialog, called when a box closes, shows the second or
 * resumes the race. The overlay's queue holds a bare pointer to this mode, so ForgetHints must run
 * before the mode is freed.
 */
#include "game/modes/StateModeTutorial.h"

#include "game/flow/RaceReport.h"
#include "game/flow/World.h"
#include "game/hud/GlobalUI.h"
#include "game/vehicle/VehicleCamera.h"

const StateModeTutorial::Hint StateModeTutorial::k_FIRST_HINT = {GlobalUIModalScreen::TYPE_EXPERIENCE, 0xD0ABE904u,
                                                                 0x2C21F3F9u, 0x9709E163u};
const StateModeTutorial::Hint StateModeTutorial::k_SECOND_HINT = {GlobalUIModalScreen::TYPE_TIP, 0x86C72D9Au,
                                                                  0xF0D5927Eu, 0x43AE168Fu};

StateModeTutorial::StateModeTutorial()
{
    m_uOpponentCount = 0;
}

void StateModeTutorial::OnEnter()
{
    StateModeTimeTrial::OnEnter();
}

void StateModeTutorial::OnSetParams()
{
    m_params.m_uLaps = 1;
}

void StateModeTutorial::ShowHint(const Hint& hint)
{
    if (g_pWorld)
    {
        // The slot is swapped before pausing, so the pause does not bring up the pause screen
        // behind the hint. OnCloseModalDialog puts it back.
        g_pWorld->m_hud.m_uPauseSlot = k_NO_PAUSE_SLOT;
        // Pausing waits for the race to allow it; before go this asks nothing.
        g_pWorld->Pause(0);
    }
    GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr;
    const unsigned int before = modal ? modal->GetCount() : 0u;
    if (modal)
        modal->Show(hint.m_uTitle, hint.m_uText, hint.m_eType, 0.0f, &OnCloseModalDialog, this, hint.m_uIcon);
    // Show's outcome is read from the queue: a count that has not grown means the hint was not
    // taken.
    RaceReport::Print("tutorial: hint 0x%08X (type %u) %s", hint.m_uTitle, unsigned(hint.m_eType),
                      modal && modal->GetCount() > before ? "queued" : "has no text and is not shown");
}

void StateModeTutorial::ForgetHints()
{
    GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr;
    for (unsigned int i = 0; modal && i < modal->GetCount(); ++i)
    {
        GlobalUIModalScreen::Message& message = modal->GetMessage(i);
        // Both context and callback must match, so messages queued by others keep theirs. The box
        // itself stays queued.
        if (message.m_pContext == this && message.m_pCallback == &OnCloseModalDialog)
        {
            message.m_pCallback = nullptr;
            message.m_pContext = nullptr;
        }
    }
}

void StateModeTutorial::OnExit()
{
    // A hint still up when the race is left (quit from the intro) outlives
    // this mode in the overlay's queue: closing it in the menus must not
    // call back into the freed mode.
    ForgetHints();
    StateModeRace::OnExit();
}

StateModeTutorial::~StateModeTutorial()
{
    // Covers a mode destroyed without OnExit; after OnExit it finds nothing left to clear.
    ForgetHints();
}

void StateModeTutorial::OnRestart()
{
    StateModeRace::OnRestart();
    if (g_pWorld)
    {
        if (VehicleCamera* camera = g_pWorld->GetCamera())
        {
            camera->SwitchTo(VehicleCamera::TYPE_DEFAULT, 1);
            camera->Reset();
        }
    }
    if (m_uFirstHintShown)
        return;
    // Marked before showing, so later restarts stop above.
    m_uFirstHintShown = 1;
    ShowHint(k_FIRST_HINT);
}

void StateModeTutorial::OnCloseModalDialog(void* context, int)
{
    StateModeTutorial* mode = static_cast<StateModeTutorial*>(context);
    if (!mode)
        return;
    // The flag tells which box has closed: still 0 means the first one, 1 means the second.
    if (mode->m_uSecondHintShown)
    {
        if (g_pWorld)
        {
            g_pWorld->Resume(0.0f);
            g_pWorld->m_hud.m_uPauseSlot = HUD::SLOT_PAUSE;
        }
        RaceReport::Print("tutorial: hints closed, the pause screen is back");
        return;
    }
    mode->m_uSecondHintShown = 1;
    mode->ShowHint(k_SECOND_HINT);
}
