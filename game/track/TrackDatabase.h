#pragma once

// The rally and stage database. ms_fDistancePrePostStartFinish (metres of road
// before the start and after the finish) is read when the stages are built; the
// product setup writes it once at start, before the database opens.
class TrackDatabase
{
public:
    static float ms_fDistancePrePostStartFinish;
};
