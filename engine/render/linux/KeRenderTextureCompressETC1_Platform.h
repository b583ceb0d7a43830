#pragma once

// What the ETC1 jobs ask of the system.
class KeRenderTextureCompressETC1_Platform
{
public:
    // Processors online now (at least 1).
    static unsigned int GetOnlineProcessorCount();
};
