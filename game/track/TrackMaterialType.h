#pragma once

struct TrackVert;

// The material class of one triangle of the generated stage mesh, from the
// blends and run-off marks of its three corners. The road-and-terrain scenery
// draws each class with its own shader, the track collision turns the classes
// into driving surfaces, and the track-load thread finds road vertices with it
// (one vertex given three times). A pure function: any thread.
struct TrackMaterialType
{
    enum eMat : unsigned int
    {
        MAT_TERRAIN = 0,
        MAT_ROAD = 1,
        MAT_ROAD_BLEND = 2,       // road edge blending into terrain
        MAT_ROCK_BLEND = 3,       // terrain blending into rock
        MAT_ROCK = 4,
        MAT_RUNOFF = 5,           // corner run-off
        MAT_RUNOFF_BLEND = 6,     // run-off blending into terrain
        MAT_ALL = 7,              // a filter that takes every class
    };

    // Comparisons are strict, so a NaN blend fails each of them: such a
    // corner counts as neither soil nor rock.
    static eMat Get(const TrackVert& a, const TrackVert& b, const TrackVert& c);
};
