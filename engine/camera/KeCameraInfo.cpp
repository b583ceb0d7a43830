/*
 * Builds the camera frame from two cross products, deriving Y again so it is square to the view
 * even when m_up is tilted.
 */
#include "engine/camera/KeCameraInfo.h"

void KeCameraInfo::CreateMatrix(KeMatrix4& out) const
{
    const KeVector4 z = (m_target - m_position).Xyz0().Normalised3();
    const KeVector4 x = m_up.Cross3(z).Normalised3();
    const KeVector4 y = z.Cross3(x).Normalised3();
    out = KeMatrix4(x, y, z, m_position.Xyz1());
}
