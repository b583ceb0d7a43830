#pragma once

// Asked by a KeSceneNodeUI before each update walk of its tree: the owner of a
// tree that knows the walk would write what the last one wrote (nothing
// drawn, nothing moved since) answers 0 and the walk is skipped. Game thread.
class KeSceneNodeUIWalkGate
{
public:
    virtual ~KeSceneNodeUIWalkGate() {}
    // 1 when this frame's walk must run.
    virtual unsigned int GetWalkNeeded() = 0;
};
