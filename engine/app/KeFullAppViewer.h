#pragma once

#include "engine/core/KeStringT.h"

// The engine's viewer, which takes the game layer's place when the program is started
// with "viewer <scene file>". Owned by KeFullApp; game thread only. This build keeps
// the file name and draws nothing: scene files arrive with the scene graph.
class KeFullAppViewer
{
public:
    // Returns 1 when a file name was given.
    unsigned int LoadFile(const char* pFile);
    void Update(float dt);
    void Close();

    const KeStringT<char>& GetFile() const { return m_file; }

private:
    KeStringT<char> m_file;
};
