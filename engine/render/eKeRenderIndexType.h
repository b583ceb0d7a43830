#pragma once

// Width of the indices of an index stream. 32-bit requests are accepted but
// stored as 16-bit (GL ES 2.0 draws no 32-bit indices without an extension), so
// a stream only ever holds 16-bit or 8-bit indices.
enum eKeRenderIndexType : unsigned int
{
    eKeRenderIndexType_16 = 0,
    eKeRenderIndexType_32 = 1,
    eKeRenderIndexType_8 = 2,
    eKeRenderIndexType_Count = 3
};
