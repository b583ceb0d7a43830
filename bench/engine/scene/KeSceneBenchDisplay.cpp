/*
 * Builds the scene benchmarks' shared display on the first Get and leaves the order to the
 * members: m_resources opens its managers before m_scope is constructed, and destruction runs the
 * other way.
 */
#include "bench/engine/scene/KeSceneBenchDisplay.h"

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"

KeSceneBenchDisplay::Resources::Resources()
{
    KeFileManager::Open(KeFileManagerParams());
    KeResourceManager::Open(KeResourceManagerParams());
}

KeSceneBenchDisplay::Resources::~Resources()
{
    KeResourceManager::Close();
    KeFileManager::Close();
}

KeSceneBenchDisplay::KeSceneBenchDisplay() : m_resources(), m_scope(0, 2097152, k_width, k_height)
{
}

KeSceneBenchDisplay& KeSceneBenchDisplay::Get()
{
    static KeSceneBenchDisplay display;
    return display;
}
