/*
 * Tracks fingers in slots that carry a current and a pending state. Update first drains the
 * platform queue, then moves slots to their pending states and ages them. UpdateTouch turns pixels
 * into window fractions and looks for a slot with the same id, then a free one, then appends.
 */
#include "engine/app/KeTouch.h"

KeTouch::KeTouch()
    : KeInputDevice(&m_platform), m_platform(this), m_fWindowWidth(1280.0f), m_fWindowHeight(720.0f),
      m_fFrameTime(0.0f)
{
    m_slots.reserve(32);
}

void KeTouch::SetWindowSize(float width, float height)
{
    // Smaller sizes are ignored, which keeps the divisors in UpdateTouch at 1 or more.
    if (width >= 1.0f && height >= 1.0f)
    {
        m_fWindowWidth = width;
        m_fWindowHeight = height;
    }
}

void KeTouch::Update()
{
    KeInputDevice::Update();
    m_platform.Drain(*this);

    for (Event& slot : m_slots)
    {
        if (slot.m_uState == eState_Free)
            continue;
        // Age 0 means the touch was started by this update's drain, so its first state stays
        // readable for the frame.
        if (slot.m_fAge != 0.0f)
        {
            // A slot that turns Ended here is freed on a later pass, once both states match; a
            // pending Free skips Ended.
            if (slot.m_uPendingState != slot.m_uState)
                slot.m_uState = slot.m_uPendingState;
            else if (slot.m_uState == eState_Ended)
                slot.m_uState = eState_Free;
        }
        // With no new event the previous position catches up, so a resting finger shows no
        // movement.
        if (!slot.m_uUpdated)
        {
            slot.m_fPrevX = slot.m_fX;
            slot.m_fPrevY = slot.m_fY;
        }
        slot.m_uUpdated = 0;
        slot.m_fAge += m_fFrameTime;
    }
}

void KeTouch::UpdateTouch(unsigned int id, unsigned int state, float x, float y, float pressure)
{
    x /= m_fWindowWidth;
    y /= m_fWindowHeight;

    for (Event& slot : m_slots)
    {
        if (slot.m_uId != id)
            continue;
        if (slot.m_uState == eState_Free)
        {
            slot.m_uState = state;
            slot.m_fPrevX = x;
            slot.m_fPrevY = y;
            // A reused slot is a new touch: it starts here, not where the last one did.
            slot.m_fStartX = x;
            slot.m_fStartY = y;
            slot.m_fAge = 0.0f;
        }
        else
        {
            slot.m_fPrevX = slot.m_fX;
            slot.m_fPrevY = slot.m_fY;
        }
        slot.m_uPendingState = state == eState_Began ? (unsigned int)eState_Held : state;
        slot.m_fX = x;
        slot.m_fY = y;
        slot.m_fPressure = pressure;
        slot.m_uUpdated = 1;
        return;
    }

    Event* pSlot = nullptr;
    for (Event& slot : m_slots)
    {
        if (slot.m_uState == eState_Free)
        {
            pSlot = &slot;
            break;
        }
    }
    if (!pSlot)
    {
        m_slots.push_back(Event());
        pSlot = &m_slots.back();
    }
    pSlot->m_uId = id;
    pSlot->m_uState = state;
    pSlot->m_uPendingState = state;
    pSlot->m_fAge = 0.0f;
    pSlot->m_fStartX = pSlot->m_fPrevX = pSlot->m_fX = x;
    pSlot->m_fStartY = pSlot->m_fPrevY = pSlot->m_fY = y;
    pSlot->m_fPressure = pressure;
    pSlot->m_uUpdated = 1;
}
