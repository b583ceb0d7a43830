#pragma once

#include "engine/camera/KeCameraBase.h"

// Free-flying camera moved and turned by inputs its owner writes before each update
// (scene viewer, debug controls). Runs with or without a subject. Game thread.
class KeCameraDebug : public KeCameraBase
{
public:
    explicit KeCameraDebug(const char* name);

    float m_fMoveRight = 0.0f;
    float m_fMoveUp = 0.0f;
    float m_fYawRate = 0.0f;
    float m_fPitchRate = 0.0f;
    float m_fYawStep = 0.0f;
    float m_fPitchStep = 0.0f;
    float m_fMoveForward = 0.0f;
    float m_fMoveSpeed = 3.0f;
    float m_fFovRate = 0.0f;
    float m_fTurnScale = 0.785398f;
    float m_fNear = 0.5f;
    float m_fFar = 10000.0f;

protected:
    void OnUpdate(float dt) override;
    void OnExposeSetup(const char* path, unsigned int remove) override;
};
