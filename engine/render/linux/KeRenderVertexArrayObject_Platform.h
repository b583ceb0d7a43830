#pragma once

#include <cstdint>

// GL name of a vertex array object. GL ES 2.0 without the extension has none, so
// the name stays 0 on this platform.
class KeRenderVertexArrayObject_Platform
{
public:
    uint32_t m_name = 0;
};
