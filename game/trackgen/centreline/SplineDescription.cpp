/*
 * Copies the creation parameters into the description and derives the segment count from the
 * stored points.
 */
#include "game/trackgen/centreline/SplineDescription.h"

SplineDescription::SplineDescription(const SplineDescriptionCreationParameters& params)
    : m_controlPoints(params.m_controlPoints),
      m_fControlPointLength(params.m_fControlPointLength),
      m_bClosed(params.m_bClosed)
{
}

unsigned int SplineDescription::GetNumSegments() const
{
    const unsigned int n = m_controlPoints.GetCount();
    // Without this an open, empty line would wrap n - 1 round to a huge count.
    if (n == 0)
        return 0;
    return m_bClosed ? n : n - 1;
}
