#pragma once

// One touch as the UI sees it. The application copies the input layer's live
// touches into the UI manager's array every frame (positions across the
// screen); a canvas keeps its own copy with the positions converted to canvas
// space. Types 0 to 2 come from the input layer, 3 to 5 are made by the touch
// routing. Plain value, game thread.
struct KeUITouch
{
    enum eType : unsigned int
    {
        eType_Press = 0,
        eType_Held = 1,
        eType_Release = 2,
        eType_Cancel = 3,
        eType_Inside = 4,
        eType_InsideDown = 5,
        eType_Count = 6,
    };
    // Id of the synthetic cancel the routing sends when a capture ends.
    static constexpr unsigned int k_cancelId = 0xFFFFFFFFu;
    // Id of touches made from focus events.
    static constexpr unsigned int k_focusId = 0xABCDEF00u;

    unsigned int m_uType = 0;
    unsigned int m_uId = 0;
    float m_fX = 0.0f;       // normalised 0..1
    float m_fY = 0.0f;
    float m_fPrevX = 0.0f;   // screen-normalised, never converted
    float m_fPrevY = 0.0f;
    float m_fTime = 0.0f;    // seconds since the press
    float m_fExtra = 0.0f;   // passed through from the input layer, unread
    unsigned int m_uHandled = 0;
};
