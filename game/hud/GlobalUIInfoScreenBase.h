#pragma once

// The overlay's information screen as the race flow drives it: the loading
// screen before a race and the cover that comes up over a race before it is
// left. It keeps only the screen's two alphas (1 = fully shown), which move
// toward their targets in Update, and what the race flow tells it (the load
// stage, the info page, the tabs); it draws nothing yet. Owned by GlobalUI,
// game thread.
class GlobalUIInfoScreenBase
{
public:
    // Seconds a full fade in or out of the screen takes.
    static constexpr float k_FADE_SECONDS = 0.25f;

    // Shows the screen; with background 1 only its background comes up over
    // what is drawn (a race being left), fading in when fade is 1.
    void Show(unsigned int background, unsigned int fade);
    void ShowInfo(unsigned int info) { m_uInfo = info; }
    void InitTabs(unsigned int first, unsigned int second)
    {
        m_uTabs[0] = first;
        m_uTabs[1] = second;
    }
    // The whole screen fades away.
    void Fadeout();
    // Only the background fades away; the rest is gone at once.
    void FadeoutBG();
    void SetLoaded() { m_uLoaded = 1; }
    void SetLoadStage(unsigned int stage) { m_uLoadStage = stage; }
    void SetHideDifficultyBar(unsigned int hide) { m_uHideDifficultyBar = hide; }
    void Update(float dt);

    float m_fAlpha = 0.0f;
    float m_fBGAlpha = 0.0f;
    float m_fAlphaTarget = 0.0f;
    float m_fBGAlphaTarget = 0.0f;
    unsigned int m_uInfo = 0;
    unsigned int m_uTabs[2] = {0, 0};
    unsigned int m_uLoaded = 0;
    unsigned int m_uLoadStage = 0;
    unsigned int m_uHideDifficultyBar = 0;
};
