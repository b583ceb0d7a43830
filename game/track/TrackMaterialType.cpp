#include "game/track/TrackMaterialType.h"

#include "game/trackgen/TrackGen.h"

TrackMaterialType::eMat TrackMaterialType::Get(const TrackVert& a, const TrackVert& b, const TrackVert& c)
{
    const TrackVert* const v[3] = {&a, &b, &c};
    // Terrain blend A: 0 on pure road, 1 on pure terrain. Rock blend B: 0 on
    // soil, 1 on a rock face.
    bool anySoil = false, anyNotRock = false, allSoil = true, anyRock = false, allTerrain = true;
    for (const TrackVert* p : v)
    {
        anySoil |= p->m_fTerrainBlend > 0.0f;
        allSoil &= p->m_fTerrainBlend > 0.0f;
        anyNotRock |= p->m_fAdditionBlend < 1.0f;
        anyRock |= p->m_fAdditionBlend > 0.0f;
        allTerrain &= p->m_fTerrainBlend == 1.0f;
    }
    const bool partlySoil = anySoil && anyNotRock;
    const bool touchesRock = allSoil && anyRock;

    eMat type;
    if (!partlySoil && !touchesRock)
        return MAT_ROAD;
    if (!touchesRock)
    {
        if (!allTerrain)
            return MAT_ROAD_BLEND;
        type = MAT_TERRAIN;
    }
    else
        type = partlySoil ? MAT_ROCK_BLEND : MAT_ROCK;

    // Run-off area S, its edge rows T and the generator's exclusion mark R.
    unsigned int inArea = 0;
    bool softEdge = false, excluded = false;
    for (const TrackVert* p : v)
    {
        inArea += p->m_uRunOffSection != 0 ? 1u : 0u;
        softEdge |= p->m_uRunOffSection != 0 && p->m_uRunOffSectionEnd == 0;
        excluded |= p->m_uClearing != 0;
    }
    if (inArea == 3)
        return MAT_RUNOFF;
    if (softEdge && !excluded)
        return MAT_RUNOFF_BLEND;
    return type;
}
