#pragma once

#include "engine/camera/KeCameraBase.h"
#include "engine/camera/KeCameraComponentCollisionInstance.h"
#include "engine/camera/KeCameraComponentShakeInstance.h"
#include "engine/camera/KeCameraTrackSideDef.h"
#include "engine/core/KeMatrix4.h"

// A camera standing beside the road at places its owner supplies through Interface;
// holds each place for a minimum time, cuts when the subject is too far or hidden,
// zooms to keep the subject's width in frame and shakes on request. Owned by the
// game's camera set; game thread. Without a subject an update does nothing.
class KeCameraTrackSide : public KeCameraBase
{
public:
    class Interface
    {
    public:
        virtual ~Interface() {}
        virtual unsigned int OnFindNewPosition(KeVector4& outPosition, float dt) = 0;
        virtual unsigned int OnGetIsCameraValid(const KeVector4& position) = 0;
        virtual unsigned int OnDistanceToFar(float distance) = 0;
        virtual float OnGetShakeIntensity(const KeVector4& position) = 0;
        // Seconds to hold when no place was found; 0 or less means the minimum time.
        virtual float OnUseTrackSideOtherCamera() = 0;
    };

    explicit KeCameraTrackSide(const char* name);

    void FindNewPosition(float dt);
    void UpdateMatrix();
    void UpdateShake(float dt);
    void UpdateCollision(unsigned int mode, float dt);
    void UpdateInfo();

    float m_fTimeOnCamera = 0.0f;
    float m_fDistance = 0.0f;
    unsigned int m_bValid = 0;
    unsigned int m_bVisible = 0;
    KeVector4 m_spot;
    KeMatrix4 m_view;
    float m_fShakeAmount = 0.0f;
    unsigned int m_uCutCount = 0;
    float m_fHoldTime = 0.0f;
    KeCameraTrackSideDef m_def;
    KeCameraComponentShakeInstance m_shake;
    KeCameraComponentCollisionInstance m_collision;
    Interface* m_pInterface = nullptr;

protected:
    void OnUpdate(float dt) override;
    void OnExposeSetup(const char* path, unsigned int remove) override;

private:
    float m_fLastDt = 0.0f;
};
