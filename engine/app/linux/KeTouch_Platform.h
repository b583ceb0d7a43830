#pragma once

#include "engine/app/KeAppPlatform_InputListener.h"
#include "engine/app/linux/KeInputDevice_Platform.h"

#include <mutex>
#include <vector>

class KeTouch;

// Linux half of the touch screen: the deferred queue between the platform shell's
// touch events (main thread) and KeTouch::Update (game thread). One process-wide
// recursive mutex guards the queue.
class KeTouch_Platform : public KeInputDevice_Platform
{
public:
    struct TouchDefer
    {
        KeAppPlatform_InputListener::eTouchState m_eState;
        unsigned int m_uId;
        int m_iX, m_iY;        // window pixels
        float m_fPressure;     // always 1
    };

    explicit KeTouch_Platform(KeTouch* pTouch);

    // Main thread. Later events of a queued id update its position; a lift or cancel
    // also replaces its state, so a began that is lifted before the game thread runs
    // is delivered as ended.
    void OnTouchEvent(int x, int y, unsigned int id, KeAppPlatform_InputListener::eTouchState state);
    // Game thread: delivers the queue to the touch device. A began entry is kept as a
    // moved entry for the next frame; the rest are removed.
    void Drain(KeTouch& touch);

    static std::recursive_mutex& GetMutex();

    std::vector<TouchDefer> m_queue;
};
