#pragma once

#include "engine/camera/KeCameraInfo.h"
#include "engine/core/KeStringT.h"

class KeCameraSubject;

// Camera controller base: turns its subject into a KeCameraInfo once per frame.
// Owned by the game's camera set (or the scene viewer); the subject is not owned.
// The reset request starts set, so the first update snaps every smoothed value.
// Game thread only.
class KeCameraBase
{
public:
    explicit KeCameraBase(const char* name);
    virtual ~KeCameraBase() {}

    // OnUpdate, then clears the reset request, then the subject's frame variables.
    void Update(float dt);
    // reset true requests a snap; false leaves the request as it was.
    void SetSubject(KeCameraSubject* subject, bool reset);
    // Registers (remove 0) or removes the tuning under path + "/" + name + "/".
    void ExposeSetup(const char* path, unsigned int remove);

    // Full angle in radians under which width is seen at distance.
    static float GetFovAtDistance(float distance, float width);
    // atan(tan(fovX) / aspect), the angle taken whole.
    static float ConvertFovXToFovY(float fovX, float aspect);

    const KeCameraInfo& GetInfo() const { return m_info; }
    KeCameraInfo& GetInfo() { return m_info; }
    KeCameraSubject* GetSubject() const { return m_pSubject; }
    unsigned int GetResetRequested() const { return m_uResetRequested; }
    void RequestReset() { m_uResetRequested = 1; }
    const KeStringT<char>& GetName() const { return m_name; }

protected:
    virtual void OnUpdate(float dt) = 0;
    virtual void OnExposeSetup(const char*, unsigned int) {}

    KeCameraInfo m_info;
    KeStringT<char> m_name;
    KeCameraSubject* m_pSubject = nullptr;
    unsigned int m_uResetRequested = 1;
};
