#pragma once

#include "engine/camera/KeCameraComponentCollisionDef.h"
#include "engine/camera/KeCameraComponentCommon.h"
#include "engine/core/KeVector4.h"

struct KeCameraInfo;

// Keeps a camera out of scenery through its owner's ray and sphere queries, then
// blends back to the free position. Lives inside its camera; the owner sets
// m_pInterface (without one every check is skipped). Game thread.
class KeCameraComponentCollisionInstance
{
public:
    // Implemented by the owner against its collision world.
    class Interface
    {
    public:
        virtual ~Interface() {}
        virtual unsigned int RayCast(const KeVector4& start, const KeVector4& displacement, KeVector4& outHitPosition,
                                     KeVector4& outHitNormal) = 0;
        virtual unsigned int SphereCheck(const KeVector4& centre, float radius, KeVector4& outPushOut) = 0;
    };

    ~KeCameraComponentCollisionInstance() { m_pInterface = nullptr; }

    // Corrects info.m_position in place.
    void Update(const KeCameraComponentCommon& common, KeCameraInfo& ioInfo, const KeCameraComponentCollisionDef& def);
    // Forwards to the interface; 0 without one.
    unsigned int RayCast(const KeVector4& start, const KeVector4& displacement, KeVector4& outHitPosition,
                         KeVector4& outHitNormal);

    void DoRayCast(const KeVector4& target);
    void DoPhantomCheck();
    void DoMinDistCheck();
    void DoBlending();

    KeVector4 m_correctedPosition;
    KeVector4 m_localPosition;
    float m_fBlendTimer = 0.0f;
    unsigned int m_uSphereHit = 0;
    unsigned int m_uRayHit = 0;
    KeVector4 m_hitPosition;
    KeVector4 m_hitNormal;
    KeCameraInfo* m_pInfo = nullptr;
    const KeCameraComponentCommon* m_pCommon = nullptr;
    const KeCameraComponentCollisionDef* m_pDef = nullptr;
    Interface* m_pInterface = nullptr;

private:
    void SetLocalFrom(const KeVector4& world);
};
