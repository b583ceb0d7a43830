#pragma once

#include "game/debug/DebugStageMenu.h"

#include <cstdio>
#include <string>
#include <vector>

// "ketrack editor": the developer front end's stage editor without its screen.
// The editor's rows are stepped as Left and Right step them (each step written
// straight back into the stage, as the front end does) and the menu is
// printed as it would be drawn in edit mode with every group expanded.
// Game thread, with the databases open.
namespace KeTrackEditor
{
// One "--step ROW=COUNT": COUNT steps right (positive) or left (negative).
struct Step
{
    std::string m_row;
    int m_count = 0;
};

// "NAME=+N", "NAME=-N" or "NAME=N" (right); false with a reason otherwise.
bool ParseStep(const char* text, Step& outStep, std::string& outError);
// Selects each step's row and steps it; false with a reason, and nothing
// more stepped, at the first row the menu does not have or cannot step.
bool ApplySteps(DebugStageMenu& menu, const std::vector<Step>& steps, std::string& outError);
// Expands every group, then prints the rows of edit mode, the selected one
// after "> ", each as the front end draws it.
void Print(DebugStageMenu& menu, FILE* out);
}  // namespace KeTrackEditor
