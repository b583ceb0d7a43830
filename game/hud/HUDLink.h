#pragma once

class Track;

// What the race HUD's objects need of the race world around them: whether a
// race world exists, and its pause, respot and camera actions. The race flow
// installs one (HUDLink::ms_pLink) while the game runs; without one (tools,
// tests) the buttons do nothing. Game thread.
class HUDLink
{
public:
    virtual ~HUDLink() {}
    virtual unsigned int GetWorldExists() { return 0; }
    // The pause button: pause with the pause screen.
    virtual void Pause() {}
    // The respot button: the player's car back on the road.
    virtual void RespotPlayer() {}
    // The camera buttons: the next available camera over blendSeconds.
    virtual void NextCamera(float) {}
    // Blends the race camera to the player's chosen camera type (spherical).
    virtual void BlendToChosenCamera(float) {}
    // Stores a camera type as the player's choice (options and world).
    virtual void SetChosenCamera(unsigned int) {}
    // The attract banner's exit: quit to the main menu unless an action waits.
    virtual void QueueQuitToMainMenu() {}
    // The stage the race world drives on (null: none yet).
    virtual const Track* GetTrack() { return nullptr; }
    // The finish banner brings the music back (the music manager's fade in).
    virtual void MusicFadeIn() {}
    // The race screens' actions, forwarded to the race mode: start from the
    // intro, restart, quit, and the pause's retry and quit (the failure path).
    virtual void Start() {}
    virtual void Restart() {}
    virtual void Quit() {}
    virtual void FailRetry() {}
    virtual void FailQuit() {}
    // Ends the pause; the race runs again after delay seconds.
    virtual void Resume(float) {}
    // Eases the intro camera over seconds to its close view of the car for the
    // tuning panel (close) or back to its own orbit.
    virtual void SetIntroCameraClose(unsigned int, float) {}
    // 1 while the running race mode is the tutorial.
    virtual unsigned int GetIsTutorial() { return 0; }

    static HUDLink* ms_pLink;

    // The installed link while a race world exists, else null.
    static HUDLink* GetWorld() { return ms_pLink && ms_pLink->GetWorldExists() ? ms_pLink : nullptr; }
};
