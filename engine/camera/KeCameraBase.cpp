/*
 * Runs the per-frame update of a camera around the derived class's OnUpdate, and hands its tuning
 * a path built from the camera name.
 */
#include "engine/camera/KeCameraBase.h"

#include "engine/camera/KeCameraSubject.h"

#include <cmath>
#include <string>

KeCameraBase::KeCameraBase(const char* name) : m_name(name ? name : "") {}

void KeCameraBase::Update(float dt)
{
    OnUpdate(dt);
    // Cleared after OnUpdate, so the derived camera sees the request for one update; a request
    // raised inside OnUpdate is wiped here too.
    m_uResetRequested = 0;
    if (m_pSubject) m_pSubject->ResetFrameVars();
}

void KeCameraBase::SetSubject(KeCameraSubject* subject, bool reset)
{
    m_pSubject = subject;
    if (reset) m_uResetRequested = 1;
}

void KeCameraBase::ExposeSetup(const char* path, unsigned int remove)
{
    std::string full = path ? path : "";
    full += "/";
    full += m_name.GetLength() ? m_name.GetData() : "";
    full += "/";
    OnExposeSetup(full.c_str(), remove);
}

// Half the width over the distance gives the half angle: width 2 at distance 1 gives 2 * atan(1),
// or 90 degrees.
float KeCameraBase::GetFovAtDistance(float distance, float width) { return 2.0f * std::atan(width / 2.0f / distance); }

float KeCameraBase::ConvertFovXToFovY(float fovX, float aspect) { return std::atan(std::tan(fovX) / aspect); }
