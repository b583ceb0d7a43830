/*
 * Steps one sprite forward in a fixed order: age, colour, size, velocity, rotation, position, then
 * sheet frame. A return of 0 skips the steps after it, so a dead sprite is only partly updated.
 * Velocity changes before position, so the move uses the new speed.
 */
#include "engine/particle/KeParticleSprite.h"

#include "engine/core/KeMatrix4.h"
#include "engine/particle/KeParticleEmitterDef.h"

#include <algorithm>
#include <cmath>

unsigned int KeParticleSprite::Update(float dt, const KeParticleEmitterDef* definition, const KeMatrix4& m)
{
    m_age += dt;
    // Written as a negation so that a NaN age also ends a sprite with a life limit.
    if (m_life > 0.0f && !(m_age < m_life))
        return 0;

    float* channels[4] = {&m_colour.Red(), &m_colour.Green(), &m_colour.Blue(), &m_colour.Alpha()};
    for (unsigned int c = 0; c < 4; ++c)
        *channels[c] = std::clamp(*channels[c] - m_colourFade[c] * dt, 0.0f, 1.0f);
    if (!(m_colour.Alpha() > 0.0f))
        return 0;

    m_width += m_growth * dt;
    m_height += m_growth * dt;
    if (!(m_width > 0.0f) || !(m_height > 0.0f))
        return 0;

    if (m_drag != 0.0f)
    {
        const float speed = std::sqrt(m_velocity.x * m_velocity.x + m_velocity.y * m_velocity.y +
                                      m_velocity.z * m_velocity.z);
        // Speed 10, drag 0.1 and dt 0.02 scale the velocity by (10 - 0.2) / 10 = 0.98.
        if (speed > 0.0f)
            m_velocity = m_velocity * ((speed - m_drag * speed * speed * dt) / speed);
        m_velocity.y += m_verticalAcceleration * dt;
    }
    m_rotation += m_spin * dt;

    if (m_spaceMode == k_spaceAttached)
    {
        // The axes turn this step's movement, not the offset gathered so far; in local space a
        // turning emitter swings the whole offset round.
        m_localPosition = m_localPosition + (m.r[0] * m_velocity.x + m.r[1] * m_velocity.y + m.r[2] * m_velocity.z) * dt;
        m_position = m_localPosition + m.r[3];
    }
    else
    {
        m_localPosition = m_localPosition + m_velocity * dt;
        if (m_spaceMode == k_spaceLocal)
            m_position = m.r[0] * m_localPosition.x + m.r[1] * m_localPosition.y + m.r[2] * m_localPosition.z + m.r[3];
        else
            m_position = m_localPosition;
    }

    if (definition && definition->m_sheetSpeed > 0.0f)
    {
        const uint32_t width = definition->m_sheetWidth ? definition->m_sheetWidth : 1u;
        const uint32_t height = definition->m_sheetHeight ? definition->m_sheetHeight : 1u;
        const float frames = std::floor(definition->m_sheetSpeed * m_age);
        // Ages are small; a frame number past 32 bits is treated as past the end.
        const uint32_t frame = frames < 4294967040.0f ? uint32_t(frames) : 0xFFFFFFFFu;
        const uint32_t total = width * height;
        if (frame >= total && definition->m_deathOnSheetEnd)
            return 0;
        // On a 4 by 2 sheet frame 13 wraps to 5: row 1, column 1, so u runs 0.25 to 0.5 and v 0.5
        // to 1.
        const uint32_t f = frame % total;
        const uint32_t row = f / width;
        const uint32_t column = f - row * width;
        m_textureRect[0] = float(column) / float(width);
        m_textureRect[1] = float(row) / float(height);
        m_textureRect[2] = m_textureRect[0] + 1.0f / float(width);
        m_textureRect[3] = m_textureRect[1] + 1.0f / float(height);
    }
    return 1;
}
