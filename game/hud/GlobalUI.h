#pragma once

// The info screen of the overlay: the loading screen before a race and the
// cover that comes up over a race before it is left. Its alpha and
// background alpha (1 = fully shown) move toward their targets in Update.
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

// The black cover of restarts and respots: 1 is full black.
class GlobalUIFadeScreen
{
public:
    // Moves the value toward the target at the speed (per second), stopping
    // exactly on it.
    void UpdateFade(float dt);

    float m_fValue = 0.0f;
    float m_fTarget = 0.0f;
    float m_fSpeed = 1.0f;
};

// Modal messages, one at a time; each waits until the player dismisses it.
class GlobalUIModalScreen
{
public:
    // An experience level change from the modal screen's selector.
    class ExperienceCallback
    {
    public:
        virtual ~ExperienceCallback() = default;
        virtual int OnExperienceChanged(int direction, int current) = 0;
    };

    void Show(unsigned int title, unsigned int text, unsigned int type, float seconds, void (*callback)(void*, int),
              void* context, unsigned int icon);
    unsigned int GetNumQueued() const { return m_uQueued; }
    // The player dismissed the message shown.
    void Dismiss();

    unsigned int m_uShowing = 0;
    unsigned int m_uQueued = 0;
    unsigned int m_uLastTitle = 0;
    unsigned int m_uLastText = 0;
    ExperienceCallback* m_pExperienceCallback = nullptr;
};

// Short notices that slide in and go by themselves.
class GlobalUIToastScreen
{
public:
    struct Toast
    {
        unsigned int m_icon;
        unsigned int m_title;
        unsigned int m_text;
        float m_fSeconds;
        unsigned int m_icon2;
        unsigned int m_flag;
    };
    static constexpr unsigned int k_MAX_TOASTS = 16;

    // Queues a toast; past k_MAX_TOASTS queued the oldest goes.
    void ToastMessage(unsigned int icon, unsigned int title, unsigned int text, float seconds, unsigned int icon2,
                      unsigned int flag);
    unsigned int GetNumToasts() const { return m_uCount; }
    const Toast& GetToast(unsigned int i) const { return m_toasts[i]; }
    void Clear() { m_uCount = 0; }

private:
    Toast m_toasts[k_MAX_TOASTS] = {};
    unsigned int m_uCount = 0;
};

// The overlay screens that menus and races share (modal, info, loading,
// pause, results, toasts, fade, pointer). g_pGlobalUI exists between
// Game::Create and Game::Destroy. The racing application's Pause and Back
// tests read whether the modal screen shows. Game thread only.
class GlobalUI
{
public:
    // Kept for the application's tests of the modal screen.
    typedef GlobalUIModalScreen ModalScreen;

    GlobalUI();
    ~GlobalUI();
    GlobalUI(const GlobalUI&) = delete;
    GlobalUI& operator=(const GlobalUI&) = delete;

    static void Open();
    static void Close();
    void Init() {}
    void PostCreate() {}
    void Update(float dt);

    GlobalUIModalScreen* m_pModal;
    GlobalUIInfoScreenBase* m_pInfoScreen;
    GlobalUIFadeScreen* m_pFadeScreen;
    GlobalUIToastScreen* m_pToastScreen;
    // A game controller moves a pointer over the screen while set.
    unsigned int m_uPointerEnabled;
};

extern GlobalUI* g_pGlobalUI;
