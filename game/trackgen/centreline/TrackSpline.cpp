#include "game/trackgen/centreline/TrackSpline.h"
