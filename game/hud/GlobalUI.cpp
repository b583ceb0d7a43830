#include "game/hud/GlobalUI.h"

GlobalUI* g_pGlobalUI = nullptr;

GlobalUI::GlobalUI() : m_pModal(new ModalScreen())
{
}

GlobalUI::~GlobalUI()
{
    delete m_pModal;
}
