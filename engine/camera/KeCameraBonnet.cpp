/*
 * Builds the eye and target in the subject's frame, turns them by the impact rotation, then lets
 * free look adjust the result in world space. With no subject the last info stands.
 */
#include "engine/camera/KeCameraBonnet.h"

#include "engine/camera/KeCameraSubject.h"

KeCameraBonnet::KeCameraBonnet(const char* name) : KeCameraBase(name) { m_params.m_euler.m_bInAirHold = 0; }

void KeCameraBonnet::OnExposeSetup(const char* path, unsigned int remove) { m_params.ExposeSetup(path, remove); }

void KeCameraBonnet::OnUpdate(float dt)
{
    KeCameraSubject* subject = m_pSubject;
    if (!subject) return;
    const KeCameraComponentCommon common{dt, subject, m_uResetRequested};
    KeMatrix4 f = subject->m_transform;
    // Slides the origin back along the z axis by m_comOffset.z; w is then restored so the
    // subtraction cannot alter it.
    f.r[3] = f.r[3] - f.r[2] * subject->m_comOffset.z;
    f.r[3].w = subject->m_transform.r[3].w;

    KeVector4 p = m_params.m_position;
    // Taken before the impact call receives p, so a shift of p there moves the eye and not the aim
    // point.
    const KeVector4 t = p + KeVector4(0.0f, 0.0f, m_params.m_fFocalDist, 0.0f);
    m_impact.UpdateImpactShake(common, f, p, m_params.m_impact);

    const KeMatrix4& rot = m_impact.m_rotation;
    KeMatrix4 fr = f;
    for (unsigned int i = 0; i < 3; ++i) fr.r[i] = f.r[0] * rot.r[i].x + f.r[1] * rot.r[i].y + f.r[2] * rot.r[i].z;

    m_info.m_position = fr.TransformPoint(p);
    m_info.m_target = fr.TransformPoint(t);
    m_info.m_up = fr.YAxis();
    m_euler.UpdateFreeLook(common, m_info.m_position, m_info.m_position, m_info.m_target, m_info.m_up,
                           subject->m_transform.YAxis(), m_params.m_euler);
    m_info.m_fFovDegs = m_params.m_fFovDegs;
    m_info.m_fNear = m_params.m_fNear;
    m_info.m_fFar = m_params.m_fFar;
}
