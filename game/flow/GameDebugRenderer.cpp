#include "game/flow/GameDebugRenderer.h"

#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"

GameDebugRenderer* GameDebugRenderer::ms_pInstanceGame = nullptr;

void GameDebugRenderer::Open()
{
    if (ms_pInstanceGame)
        return;
    ms_pInstanceGame = new GameDebugRenderer();
    KeAIRenderer::ms_pInstance = ms_pInstanceGame;
}

void GameDebugRenderer::Close()
{
    if (KeAIRenderer::ms_pInstance == ms_pInstanceGame)
        KeAIRenderer::ms_pInstance = nullptr;
    delete ms_pInstanceGame;
    ms_pInstanceGame = nullptr;
}

void GameDebugRenderer::AIText(unsigned int column, unsigned int row, const KeCoreColourU8& colour, const char* text)
{
    KeRenderDebugText* screen = g_pRenderManager ? g_pRenderManager->GetDebugText() : nullptr;
    if (screen && text)
        screen->RenderText(text, float(column), float(row), colour, 1.0f);
}
