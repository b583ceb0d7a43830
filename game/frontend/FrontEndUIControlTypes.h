#pragma once

// The game's own layout control types. Game::Create registers them once, before
// any screen is built; tools that draw the game's layouts call the same
// function. Game thread.
class FrontEndUIControlTypes
{
public:
    // Adds the seventeen type names to the UI manager's factory in their fixed
    // order; a name already registered keeps its class. Nothing without a UI
    // manager.
    static void Register();
    // The names in registration order, and how many there are.
    static const char* const k_names[];
    static const unsigned int k_count;
};
