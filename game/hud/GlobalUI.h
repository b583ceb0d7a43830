#pragma once

// The overlay screens that menus and races share (modal, info, loading, pause,
// results, toasts). g_pGlobalUI exists between Game::Create and Game::Destroy. The
// racing application's Pause and Back tests read whether the modal screen shows.
// Game thread only.
class GlobalUI
{
public:
    struct ModalScreen
    {
        unsigned int m_uShowing = 0;
    };

    GlobalUI();
    ~GlobalUI();

    ModalScreen* m_pModal;   // null until the modal screen exists
};

extern GlobalUI* g_pGlobalUI;
