#pragma once

#include "engine/core/KeStringT.h"

// What the overlay's screens need from the game around them: the application's
// confirm and back presses and the race world's actions. The game installs one
// (GlobalUI::ms_pLink); without one the presses read as 0 and the actions do
// nothing, which is how the screens run in tools and tests. Game thread.
class GlobalUILink
{
public:
    virtual ~GlobalUILink() {}
    virtual unsigned int GetHasJustPressedOK() { return 0; }
    // Back as the menus read it (nothing while a message box is queued).
    virtual unsigned int GetHasJustPressedBack() { return 0; }
    // Back without the message-box guard: the message box's own answer.
    virtual unsigned int GetHasJustPressedBackUnguarded() { return 0; }
    virtual unsigned int GetWorldExists() { return 0; }
    virtual void WorldStart() {}
    virtual void WorldQuit() {}
    virtual void WorldQuitToNextStage() {}
    virtual void WorldRestart() {}
    virtual void WorldFailRetry() {}
    virtual void WorldFailQuit() {}
    virtual void WorldResume(float) {}
    // The player's car: top speed (mph) and suspension rest heights; untouched
    // without a race world.
    virtual void GetPlayerVehicleInfo(float&, float&, float&) {}
    // The game types' icons and display names (texture and string-table ids).
    virtual unsigned int GetGameTypeIcon(unsigned int) { return 0; }
    virtual unsigned int GetGlobalGameTypeIcon(unsigned int) { return 0; }
    virtual unsigned int GetGameTypeNameId(unsigned int) { return 0; }
    virtual unsigned int GetGameTypeDescriptionId(unsigned int) { return 0; }
    // The social network; never logged in on this platform.
    virtual unsigned int GetSocialLoggedIn() { return 0; }
    virtual void GetPlayerProfileName(KeStringT<unsigned short>&) {}
    // Posts a share with the description; 1 when a post was started.
    virtual unsigned int PostShare(const unsigned short*) { return 0; }
    // Opens the store's review page and records that the player was sent there.
    virtual void StartRateUs() {}
};
