#pragma once

// One kesim sub-command: its name on the command line, a one-line summary for
// the usage text, and the function that runs it with the arguments after the
// name. Run returns the process exit code (0 success, 1 failure, 2 bad usage).
//
// To add a sub-command: write Kesim<Name>.cpp with its Run function, declare
// it below, add a row to k_commands in main.cpp and the source to
// CMakeLists.txt.
struct KesimCommand
{
    const char* m_name;
    const char* m_summary;
    int (*m_run)(int argc, char** argv);
};

int KesimPhysicsRun(int argc, char** argv);
int KesimCarRun(int argc, char** argv);
int KesimAIRun(int argc, char** argv);
int KesimVehicleRun(int argc, char** argv);
int KesimGhostRun(int argc, char** argv);
int KesimCrashRun(int argc, char** argv);
int KesimCoDriverRun(int argc, char** argv);
int KesimAirStrikeRun(int argc, char** argv);
int KesimAudioRun(int argc, char** argv);
int KesimTrailerRun(int argc, char** argv);
