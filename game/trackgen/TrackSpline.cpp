#include "game/trackgen/TrackSpline.h"
