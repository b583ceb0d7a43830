#pragma once

// Base of the game's save sections; they add their own virtual operations.
// Owned by KeSaveDataManager or by the game's save root.
class KeSaveData
{
public:
    virtual ~KeSaveData() {}
};
