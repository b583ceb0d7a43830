#pragma once

#include "game/hud/HUDLink.h"

class World;

// The race HUD's way into the race world that owns it: the info object's
// pause, respot and camera buttons, the camera choice, the attract banner's
// exit, the minimap's stage and the finish banner's music. The world owns one
// and installs it as HUDLink::ms_pLink from just before its HUD is made until
// just after the HUD is gone. Game thread.
class WorldHUDLink final : public HUDLink
{
public:
    explicit WorldHUDLink(World& world) : m_world(world) {}

    unsigned int GetWorldExists() override { return 1; }
    void Pause() override;
    // 50 m back along the road, standing.
    void RespotPlayer() override;
    void NextCamera(float blendSeconds) override;
    void BlendToChosenCamera(float blendSeconds) override;
    // The options' camera and the race camera's default type; a type no
    // camera has is refused.
    void SetChosenCamera(unsigned int type) override;
    void QueueQuitToMainMenu() override;
    const Track* GetTrack() override;
    void MusicFadeIn() override;
    void Start() override;
    void Restart() override;
    void Quit() override;
    void FailRetry() override;
    void FailQuit() override;
    void Resume(float delay) override;
    unsigned int GetIsTutorial() override;
    void SetIntroCameraClose(unsigned int close, float seconds) override;

    // How far back (m) and how fast (mph) the respot button puts the car.
    static constexpr float k_RESPOT_BACK = -50.0f;
    static constexpr float k_RESPOT_SPEED = 0.0f;
    // The state id of the tutorial's race mode.
    static constexpr unsigned int k_TUTORIAL_STATE = 15;
    // The intro camera's radius, sideways offset and height (m) while tuning.
    static constexpr float k_TUNING_RADIUS = 8.5f;
    static constexpr float k_TUNING_OFFSET = 2.9f;
    static constexpr float k_TUNING_OFFSET_Y = 0.0f;

private:
    World& m_world;
};
