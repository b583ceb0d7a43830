/*
 * A request raised by Reset stands until the next base Update.
 */
#include "engine/camera/KeCameraSubject.h"

void KeCameraSubject::Update(float) { m_uResetRequested = 0; }
void KeCameraSubject::Reset() { m_uResetRequested = 1; }
void KeCameraSubject::ResetFrameVars() { m_uImpactThisFrame = 0; }
