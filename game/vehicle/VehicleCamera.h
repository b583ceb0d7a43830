#pragma once

// The player's vehicle cameras. Which of the ten camera types the player may choose,
// and the type a new player vehicle starts with, are product settings written once
// at start by the product setup.
class VehicleCamera
{
public:
    static const unsigned int k_TYPE_COUNT = 10;

    static unsigned int ms_bSupported[k_TYPE_COUNT];
    static unsigned int ms_eDefaultGameType;
};
