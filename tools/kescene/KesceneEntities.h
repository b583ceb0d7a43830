#pragma once

#include <cstdint>
#include <string>

// "kescene --scene entities [--frames N] [--screenshot OUT.png] [--effects
// off|shadows|hdrbloom|all] [--camera still|moving] [--data DIR]": the entity demonstration
// (KesceneEntitiesDemo) drawn headless at 1280 x 720 for N frames (default 30),
// the last one written as a PNG; a moving camera drives into the yard along
// the view axis, which motion blur shows. The packs are read from DIR/data (default: the
// current folder). Returns the process exit code (0 success, 1 failure with the
// reason on stderr).
struct KesceneEntitiesOptions
{
    uint32_t m_frames = 30;
    uint32_t m_effects = 0xFFFFFFFFu; // KesceneEntitiesDemo effect bits
    uint32_t m_moving = 0; // the camera drives in towards the yard (KesceneEntitiesDemo::SetCameraTravel)
    std::string m_screenshot;
    std::string m_dataDir = ".";
};

// Parses the words after "--scene entities". Returns 1, or 0 with outError.
uint32_t KesceneParseEntitiesOptions(int argc, char** argv, int first, KesceneEntitiesOptions& outOptions,
                                     std::string& outError);
int KesceneEntities(const KesceneEntitiesOptions& options);
