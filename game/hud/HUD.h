#pragma once

// The in-race HUD as the race flow drives it: its mode, its pause, and the
// objects the race-flow states talk to (countdown, camera choice, finish
// banner). Owned by the race's World; game thread.
//
// This form records what the race asks of it and animates the finish banner
// off in k_FINISH_OFF_SECONDS; drawing belongs to the screens built on it.
class HUD
{
public:
    enum eMode : unsigned int
    {
        MODE_INTRO = 0,
        MODE_CAMERA_SELECT = 1,
        MODE_RACING_COUNTDOWN = 2,
        MODE_NOTHING = 3,
        MODE_RACING = 4,
        MODE_FINISH = 5,
        MODE_RESULTS = 6,
        MODE_GRAPHICS_DETECT = 7,
        MODE_ATTRACT = 8,
        MODE_PREVIOUS = 9,
        MODE_NONE = 10,
    };

    struct Countdown
    {
        void OnReset()
        {
            m_fShownValue = 0.0f;
            m_uActive = 0;
        }
        float m_fShownValue = 0.0f;
        unsigned int m_uActive = 0;
    };
    struct CameraSelect
    {
        void OnReset() { m_uChosen = 0; }
        unsigned int m_uChosen = 0;
    };
    struct Finish
    {
        void AnimateOn()
        {
            m_uShown = 1;
            m_fOffTimer = 0.0f;
        }
        // The banner closes; its shown flag clears once the closing ends.
        void AnimateOff() { m_fOffTimer = k_FINISH_OFF_SECONDS; }
        unsigned int m_uShown = 0;
        float m_fOffTimer = 0.0f;
    };

    static constexpr float k_FINISH_OFF_SECONDS = 0.5f;

    void Create() { m_uCreated = 1; }
    void Destroy() { m_uCreated = 0; }
    // 9 returns to the remembered mode; any other mode is remembered unless it is 10.
    void SetMode(unsigned int mode);
    void SetPaused(unsigned int paused, unsigned int immediate);
    void Reset();
    void Restart();
    void Update(float dt);
    void OnSetInactive(unsigned int) {}

    unsigned int GetMode() const { return m_uMode; }
    unsigned int GetIsPaused() const { return m_uPaused; }

    Countdown m_countdown;
    CameraSelect m_cameraSelect;
    Finish m_finish;
    unsigned int m_uMode = MODE_NONE;
    unsigned int m_uPreviousMode = MODE_NONE;
    unsigned int m_uPaused = 0;
    unsigned int m_uCreated = 0;
    unsigned int m_uUpdates = 0;
};
