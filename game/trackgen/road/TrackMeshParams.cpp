#include "game/trackgen/road/TrackMeshParams.h"

unsigned int TrackMeshParams::GetNumWidthSegments() const
{
    unsigned int bands = 0;
    for (unsigned int i = 0; i < m_borders.GetCount(); ++i)
        if (m_borders[i].m_fWidth > 0.0f)
            bands += m_borders[i].m_uNumSegments;
    return m_uNumTrackSegments + 2 * bands;
}
