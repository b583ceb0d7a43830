#pragma once

#include "game/hud/GlobalUIModalScreen.h"
#include "game/modes/StateModeRace.h"

// The first drive (state 15, "tutorial"): a race of one lap without
// opponents that, at its first restart, shows two hint boxes one after the
// other (the driving-help choice, then a tip), the second queued only when
// the first is closed; closing the second gives the race back its pause
// screen. A later restart shows none. Its quit hands the front end start
// reason 5. Hints still queued when the mode goes lose their callback, so
// closing one later calls into nothing. Game thread.
class StateModeTutorial : public StateModeRace
{
public:
    struct Hint
    {
        GlobalUIModalScreen::eType m_eType;
        unsigned int m_uTitle;
        unsigned int m_uText;
        unsigned int m_uIcon;
    };
    static const Hint k_FIRST_HINT;
    static const Hint k_SECOND_HINT;
    // The HUD slot that shows no pause screen while a hint is up.
    static constexpr unsigned int k_NO_PAUSE_SLOT = 14;

    StateModeTutorial();
    ~StateModeTutorial() override;

    void OnEnter() override;
    void OnExit() override;
    void OnSetParams() override;
    void OnRestart() override;

    // The hints' box callback (the button is not looked at): after the first
    // hint, the second; after the second, the race resumes.
    static void OnCloseModalDialog(void* mode, int button);

    unsigned int GetFirstHintShown() const { return m_uFirstHintShown; }
    unsigned int GetSecondHintShown() const { return m_uSecondHintShown; }

private:
    void ShowHint(const Hint& hint);
    // The overlay's queued hints of this mode lose their callback.
    void ForgetHints();

    unsigned int m_uFirstHintShown = 0;
    unsigned int m_uSecondHintShown = 0;
};
