#pragma once

class KeRenderContext;

// The game: global screens, save data, services and the state machine of menus and
// races. Made by the racing application's constructor, created once in the frame in
// which the game database finishes loading, updated and rendered every frame after
// that, destroyed at close. Game thread, except the RenderThread... hooks.
//
// This build has no state machine yet: Create makes the global screens, Render
// clears the screen to the front end's colour through the render thread, and the
// escape key never quits from here.
class Game
{
public:
    Game();
    ~Game();

    void Create();
    // One frame. Ends by rewriting the application's escape-quits flag.
    void Update(float dt);
    void Render();
    // The frame while the application is inactive (notifications only).
    void UpdateInactive(float dt);
    void OnSetInactive(unsigned int inactive);
    void RenderThreadBeginFrame(KeRenderContext&) {}
    void RenderThreadEndFrame(KeRenderContext&) {}
    void Destroy();

    unsigned int GetIsCreated() const { return m_uCreated; }
    unsigned int GetFramesUpdated() const { return m_uFramesUpdated; }

    // The front end's clear colour (red, green, blue, 0..1).
    static const float k_CLEAR_COLOUR[3];

private:
    unsigned int m_uCreated;
    unsigned int m_uFramesUpdated;
};
