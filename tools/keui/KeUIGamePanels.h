#pragma once

#include <string>

class KeUIControlBase;

// keui's stand-in for the screens that host the game's panels: it finds each
// panel of a built tree by the control name its host uses and fills it with the
// calls that host makes, from the open save (the sample contents when none is
// open). Game thread.
class KeUIGamePanels
{
public:
    // Registers the game's control types (as Game::Create does); with controller
    // the panels see a game controller connected.
    static void RegisterTypes(bool controller);
    // Opens the save in the documents folder dir; false with a reason.
    static bool OpenSave(const std::string& dir, std::string& outError);
    static void CloseSave();
    // Fills the tree's panels by name.
    static void Fill(KeUIControlBase& tree);
};
