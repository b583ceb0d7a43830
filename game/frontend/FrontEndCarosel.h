#pragma once

#include "game/frontend/FrontEndViewRecord.h"

// The carousel of stage cards that stage selection turns. This is the
// recording stand-in the front end owns until the carousel draws: its texture,
// its listener and a log of the calls. Owned by the FrontEnd; game thread.
class FrontEndCarosel : public FrontEndViewRecord
{
public:
    // Told when the selected card changes and when it is tapped.
    class Listener
    {
    public:
        virtual ~Listener() {}
        virtual void OnSelectStage(unsigned int stage, unsigned int forced, unsigned int refreshWorld) = 0;
        virtual void OnTapStage() = 0;
    };

    void SetListener(Listener* listener) { m_pListener = listener; }
    Listener* GetListener() const { return m_pListener; }
    void SetEnabled(unsigned int enabled) { Log(enabled ? "SetEnabled 1" : "SetEnabled 0"); }
    // The cards of a rally's stages.
    void GenerateTextures(unsigned int rally) { Log("GenerateTextures " + std::to_string(rally)); }
    // Turns to a stage's card at once.
    void InitCamera(unsigned int stage) { Log("InitCamera " + std::to_string(stage)); }
    void StartTouch() { Log("StartTouch"); }
    void StopTouch() { Log("StopTouch"); }

private:
    Listener* m_pListener = nullptr;
};
