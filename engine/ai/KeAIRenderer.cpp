/*
 * Defines the shared debug renderer pointer, which starts out null.
 */
#include "engine/ai/KeAIRenderer.h"

KeAIRenderer* KeAIRenderer::ms_pInstance = nullptr;
