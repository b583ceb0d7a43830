#include "engine/app/KeFullAppViewer.h"

unsigned int KeFullAppViewer::LoadFile(const char* pFile)
{
    m_file = pFile ? pFile : "";
    return m_file.IsEmpty() ? 0u : 1u;
}

void KeFullAppViewer::Update(float)
{
}

void KeFullAppViewer::Close()
{
    m_file = "";
}
