#pragma once

// Primitive topology of a draw, as stored in primitives and runtime buffers. The
// draw code maps it to GL (lines, line strip, triangles, triangle strip, fan).
enum eKeRenderPrimitiveType : unsigned int
{
    eKeRenderPrimitiveType_Lines = 0,
    eKeRenderPrimitiveType_LineStrip = 1,
    eKeRenderPrimitiveType_Triangles = 2,
    eKeRenderPrimitiveType_TriangleStrip = 3,
    eKeRenderPrimitiveType_TriangleFan = 4,
    eKeRenderPrimitiveType_Count = 5
};
