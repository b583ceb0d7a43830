#pragma once

#include "engine/core/KeCoreArray.h"
#include "game/modes/StateModeTimeTrial.h"

// A race against five AI opponents (state 12): a time trial whose opponents
// are drawn from the car table with the mode's own generator (the player's
// car excluded; cars repeat when the table is short) and painted in the
// opponent colours. No co-driver and no navigation icons in a race.
class StateModeRace : public StateModeTimeTrial
{
public:
    static const unsigned int k_OPPONENT_COLOURS[4];

    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    unsigned int OnGetAllowCoDriver() const override { return 0; }
    unsigned int OnGetAllowNavIcons() const override { return 0; }
    void OnPostWorldCreate() override;

    // The opponents' indices in the car table, drawn from random: every car
    // but the player's, shuffled, repeated to fill count places; empty when
    // the table has no car.
    static void ChooseOpponents(unsigned int carCount, unsigned int playerIndex, unsigned int count,
                                KeCoreRandom& random, KeCoreArray<unsigned int>& outOpponents);

    KeCoreArray<unsigned int> m_opponents;
    unsigned int m_uOpponentCount = 5;
};
