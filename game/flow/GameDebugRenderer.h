#pragma once

#include "engine/ai/KeAIRenderer.h"

// The game's debug renderer: while it is open it is the AI debug renderer
// (KeAIRenderer::ms_pInstance), and the AI's debug text goes to the engine's
// debug text, which the render manager draws over the frame. A singleton,
// opened and closed with the game; game thread.
class GameDebugRenderer final : public KeAIRenderer
{
public:
    static void Open();
    static void Close();
    static GameDebugRenderer* Get() { return ms_pInstanceGame; }

    // Text at a character cell: column in 16-pixel steps, row in 10-pixel
    // lines from the top-left corner.
    void AIText(unsigned int column, unsigned int row, const KeCoreColourU8& colour, const char* text) override;

private:
    GameDebugRenderer() = default;
    ~GameDebugRenderer() = default;

    static GameDebugRenderer* ms_pInstanceGame;
};
