/*
 * Merges touch events so that the queue holds one entry per touch id between frames. OnTouchEvent
 * updates or appends an entry, and Drain passes entries on and then keeps or erases them, both
 * under the shared mutex.
 */
#include "engine/app/linux/KeTouch_Platform.h"

#include "engine/app/KeTouch.h"

KeTouch_Platform::KeTouch_Platform(KeTouch* pTouch) : KeInputDevice_Platform(pTouch)
{
    m_queue.reserve(16);
}

std::recursive_mutex& KeTouch_Platform::GetMutex()
{
    // Shared by the queues of every instance; being a function static, it is built on the first
    // call.
    static std::recursive_mutex s_mutex;
    return s_mutex;
}

void KeTouch_Platform::OnTouchEvent(int x, int y, unsigned int id, KeAppPlatform_InputListener::eTouchState state)
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    bool bFound = false;
    for (TouchDefer& entry : m_queue)
    {
        if (entry.m_uId != id)
            continue;
        bFound = true;
        entry.m_iX = x;
        entry.m_iY = y;
        entry.m_fPressure = 1.0f;
        // A move leaves a queued began as began, so the start is still delivered, at the newer
        // position.
        if (state == KeAppPlatform_InputListener::eTouchState_Ended ||
            state == KeAppPlatform_InputListener::eTouchState_Cancelled)
            entry.m_eState = state;
    }
    if (!bFound)
        m_queue.push_back(TouchDefer{state, id, x, y, 1.0f});
}

void KeTouch_Platform::Drain(KeTouch& touch)
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    for (size_t i = 0; i < m_queue.size();)
    {
        TouchDefer& entry = m_queue[i];
        touch.UpdateTouch(entry.m_uId, (unsigned int)entry.m_eState, (float)entry.m_iX, (float)entry.m_iY,
                          entry.m_fPressure);
        if (entry.m_eState == KeAppPlatform_InputListener::eTouchState_Began)
        {
            entry.m_eState = KeAppPlatform_InputListener::eTouchState_Moved;
            ++i;
        }
        else
        {
            m_queue.erase(m_queue.begin() + (long)i);
        }
    }
}
