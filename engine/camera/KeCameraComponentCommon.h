#pragma once

class KeCameraSubject;

// What every component update of one camera update shares. Built on the stack by
// the camera; the subject is never null while components run.
struct KeCameraComponentCommon
{
    float m_fDt = 0.0f;
    const KeCameraSubject* m_pSubject = nullptr;
    unsigned int m_uReset = 0;
};
