/*
 * Defines the shared renderer pointer, which starts null: no debug drawing.
 */
#include "engine/collision/KeCollisionDebugRenderer.h"

KeCollisionDebugRenderer* KeCollisionDebugRenderer::ms_renderer = nullptr;
