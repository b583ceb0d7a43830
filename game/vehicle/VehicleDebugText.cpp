#include "game/vehicle/VehicleDebugText.h"

#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"

#include <cstdarg>
#include <cstdio>

VehicleDebugText* VehicleDebugText::ms_pCapture = nullptr;
unsigned int VehicleDebugText::ms_uRow = 0;

namespace
{
// Screen lines before the listing starts again at the top: a 720-pixel
// screen holds 72 ten-pixel lines, and a listing that ran off the bottom
// would simply vanish.
constexpr unsigned int k_MAX_ROWS = 70;

KeRenderDebugText* ScreenText()
{
    return g_pRenderManager ? g_pRenderManager->GetDebugText() : nullptr;
}
}  // namespace

void VehicleDebugText::Line(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (ms_pCapture)
    {
        ms_pCapture->OnLine(text);
        return;
    }
    if (KeRenderDebugText* screen = ScreenText())
        screen->RenderText(text, 1.0f, float(1 + ms_uRow), Colour(255, 255, 255, 255), 1.0f);
    ms_uRow = (ms_uRow + 1) % k_MAX_ROWS;
}

void VehicleDebugText::Text3D(const KeVector4& position, const Colour& colour, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (ms_pCapture)
        ms_pCapture->OnText3D(text, position, colour);
    else if (KeRenderDebugText* screen = ScreenText())
        screen->RenderText3D(text, position, colour, 1.0f);
}
