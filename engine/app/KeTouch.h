#pragma once

#include "engine/app/KeInputDevice.h"
#include "engine/app/linux/KeTouch_Platform.h"

#include <vector>

// The touch screen: one slot per finger, reused once free. Touch events arrive on
// the main thread into the platform half's queue; Update (game thread) delivers
// them and steps every slot's state, so a touch reads began for the frame it is
// delivered in, held while it lasts, ended for the frame its lift is delivered in,
// and free after that. A touch that begins and ends within one frame is seen only
// as ended; a cancelled touch goes to free with no ended frame.
// Owned by KeInputManager; the HUD and the UI read the slots.
class KeTouch : public KeInputDevice
{
public:
    enum eState : unsigned int
    {
        eState_Began = 0,
        eState_Held = 1,
        eState_Ended = 2,
        eState_Free = 3,
    };

    struct Event
    {
        unsigned int m_uId = 0;
        float m_fAge = 0.0f;          // seconds since the touch began
        float m_fX = 0.0f, m_fY = 0.0f;  // 0..1 across the window from its top-left corner
        float m_fStartX = 0.0f, m_fStartY = 0.0f;
        float m_fPrevX = 0.0f, m_fPrevY = 0.0f;
        unsigned int m_uState = eState_Free;
        unsigned int m_uPendingState = eState_Free;
        float m_fPressure = 1.0f;
        unsigned int m_uUpdated = 0;   // 1 when an event arrived since the last Update
    };

    KeTouch();

    void Update() override;

    // Delivers one event; x and y are pixels of the window (see SetWindowSize).
    void UpdateTouch(unsigned int id, unsigned int state, float x, float y, float pressure);

    // The pixel size that touch positions are divided by (the application's 1280 by 720).
    void SetWindowSize(float width, float height);
    void SetFrameTime(float dt) { m_fFrameTime = dt; }

    KeTouch_Platform m_platform;
    std::vector<Event> m_slots;

private:
    float m_fWindowWidth;
    float m_fWindowHeight;
    float m_fFrameTime;
};
