#pragma once

// One touch as the UI reads it during the game's update; the application copies
// the input manager's touch slots into the UI manager's list each frame.
struct KeUITouch
{
    unsigned int m_uState;     // 0 began, 1 held, 2 ended
    unsigned int m_uId;
    float m_fX, m_fY;          // 0..1 across the window
    float m_fPrevX, m_fPrevY;
    float m_fAge;              // seconds held
    float m_fPressure;
    unsigned int m_uReserved;  // 0
};
