#pragma once

#include "engine/core/KeCoreRowPool.h"

// The threads a stage generation shares its passes of independent pieces
// with: terrain vertices, height-map rows. Each piece writes only its own
// results and reads what the steps before it made, so a stage has the same
// bits whichever thread did each piece and however many there were.
//
// One generation at a time gets the workers (the track-load thread's, as a
// rule); a generation running beside it, such as the stage preview's, does
// its pieces on its own thread. Any thread may call Run.
class TrackGenWorkers
{
public:
    // Calls function(piece) for every piece below pieces and returns when all
    // are done.
    template <class Function>
    static void Run(unsigned int pieces, const Function& function)
    {
        Pool().RunRows(Helpers(), pieces, function);
    }

    // Runs own on the calling thread and, meanwhile, other on a worker; the
    // calling thread runs other itself after own when no worker has taken it
    // by then. other's own calls to Run share the workers left (and the
    // calling thread once own is done), so other is the pass made of rows;
    // own's calls run alone. own never runs on a
    // worker: it is meant for the pass that allocates much, whose blocks then
    // come from the calling thread's heap and not a worker's, which would give
    // them back to the system between stages.
    template <class Own, class Other>
    static void RunBeside(const Own& own, const Other& other)
    {
        Pool().RunBeside(Helpers(), own, other);
    }

private:
    static KeCoreRowPool& Pool();
    static unsigned int Helpers();
};
