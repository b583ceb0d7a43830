/*
 * Ties the control type names used in layouts to the C++ classes that implement them. Register
 * hands the UI manager one name and class pair at a time, taking each name by index from k_names,
 * so the table and the calls must stay in step. The UI manager has to exist first, and Register
 * must run before a layout that uses these names is built.
 */
#include "game/frontend/FrontEndUIControlTypes.h"

#include "engine/ui/KeUIManager.h"
#include "game/frontend/FrontEndUIBackground.h"
#include "game/frontend/FrontEndUIButton.h"
#include "game/frontend/FrontEndUICarClass.h"
#include "game/frontend/FrontEndUIDifficulty.h"
#include "game/frontend/FrontEndUIForm.h"
#include "game/frontend/FrontEndUIFuel.h"
#include "game/frontend/FrontEndUIGlobeViewport.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/frontend/FrontEndUIMessageInfo.h"
#include "game/frontend/FrontEndUIOptions.h"
#include "game/frontend/FrontEndUIProfile.h"
#include "game/frontend/FrontEndUIRepairCar.h"
#include "game/frontend/FrontEndUISocialButton.h"
#include "game/frontend/FrontEndUIStats.h"
#include "game/frontend/FrontEndUISurface.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/hud/HUDMessageStack.h"

// Position matters: index 4, "kestamessagestack", goes to HUDMessageStack. A name put in the
// middle shifts the later ones onto the wrong classes unless the indices in Register move too.
const char* const FrontEndUIControlTypes::k_names[] = {
    "kestaleaderboard", "kestafriendinfo", "kestastats",   "kestafuel",      "kestamessagestack", "kestasurface",
    "kestaprofile",     "kestabutton",     "kestabackground", "kestatuning", "kestaoptions",      "kestasocialbutton",
    "kestadifficulty",  "kestaform",       "repaircar",    "carclass",       "globeviewport",
};
// Follows the table by itself, but a new name still needs its own call in Register.
const unsigned int FrontEndUIControlTypes::k_count = sizeof(k_names) / sizeof(k_names[0]);

void FrontEndUIControlTypes::Register()
{
    if (!g_pKeUIManager)
        return;
    // Written out rather than looped because each class is a template argument, which must be
    // known at compile time.
    KeUIManager& ui = *g_pKeUIManager;
    ui.AddControlCreation<FrontEndUILeaderboard>(k_names[0]);
    ui.AddControlCreation<FrontEndUIMessageInfo>(k_names[1]);
    ui.AddControlCreation<FrontEndUIStats>(k_names[2]);
    ui.AddControlCreation<FrontEndUIFuel>(k_names[3]);
    ui.AddControlCreation<HUDMessageStack>(k_names[4]);
    ui.AddControlCreation<FrontEndUISurface>(k_names[5]);
    ui.AddControlCreation<FrontEndUIProfile>(k_names[6]);
    ui.AddControlCreation<FrontEndUIButton>(k_names[7]);
    ui.AddControlCreation<FrontEndUIBackground>(k_names[8]);
    ui.AddControlCreation<FrontEndUITuning>(k_names[9]);
    ui.AddControlCreation<FrontEndUIOptions>(k_names[10]);
    ui.AddControlCreation<FrontEndUISocialButton>(k_names[11]);
    ui.AddControlCreation<FrontEndUIDifficulty>(k_names[12]);
    ui.AddControlCreation<FrontEndUIForm>(k_names[13]);
    ui.AddControlCreation<FrontEndUIRepairCar>(k_names[14]);
    ui.AddControlCreation<FrontEndUICarClass>(k_names[15]);
    ui.AddControlCreation<FrontEndUIGlobeViewport>(k_names[16]);
}
