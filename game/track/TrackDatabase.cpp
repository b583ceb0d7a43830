#include "game/track/TrackDatabase.h"

float TrackDatabase::ms_fDistancePrePostStartFinish = 1.0f;
