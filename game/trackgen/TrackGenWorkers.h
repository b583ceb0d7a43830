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

private:
    static KeCoreRowPool& Pool();
    static unsigned int Helpers();
};
