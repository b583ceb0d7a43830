/*
 * Starts with nothing selected, game type 0 and three laps.
 */
#include "game/flow/GameParams.h"

GameParams::GameParams() : m_pRally(nullptr), m_pStage(nullptr), m_pCar(nullptr), m_eGameType(0), m_uLaps(3)
{
}
