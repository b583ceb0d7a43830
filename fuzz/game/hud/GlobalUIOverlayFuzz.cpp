// The overlay's screens over fuzzed layouts and string tables: a pack holding the
// overlay's five layouts and its format texts, patched byte by byte (first byte 0:
// the rest is a raw ".cpu" stream), then the overlay is built, boxes and toasts
// queued, a few frames run with touches and presses, every time format filled,
// and the overlay closed. Nothing may crash, hang or trip a sanitizer.
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/GlobalUIScreenNames.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/GlobalUIToastScreen.h"
#include "game/hud/HUDObjPause.h"
#include "game/hud/HUDObjResults.h"
#include "game/track/HUDSubject.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Runs the overlay's boxes, toasts, info screens and text formatters against a pack that SeedPack
// builds once and the input bytes then alter. The entry point registers that pack before calling
// RunOverlay, because the screens take their layouts from it. RunOverlay opens the overlay, drives
// it for 40 frames, calls RunInfoScreens while it is still open, and closes it last. The input
// therefore serves twice: as patches to the pack, and as touch positions, events and times.
typedef KeUIResourceLayout::SourceNode Node;

Node MakeNode(const char* name, const char* type, const char* event = nullptr)
{
    Node node;
    node.m_name = name;
    node.m_type = type;
    node.m_fWidth = 200.0f;
    node.m_fHeight = 60.0f;
    if (event)
        node.m_properties.push_back({"touch_release", event});
    return node;
}

void AddLayout(KeResourceChunkWriter& writer, const char* screen, const Node& root)
{
    std::string error;
    KeUIResourceLayout::WriteChunk(writer, (std::string(GlobalUIScreenNames::k_LAYOUT_PREFIX) + screen).c_str(),
                                   root, error);
}

// Built on the first call and kept behind a static pointer for the rest of the process, so the
// returned reference stays valid and each input starts from the same bytes.
const std::vector<uint8_t>& SeedPack()
{
    static std::vector<uint8_t>* cpu = nullptr;
    if (cpu)
        return *cpu;
    KeResourceChunkWriter writer;
    Node mouse = MakeNode("mouse", "canvas");
    mouse.m_children.push_back(MakeNode("mouse_pointer", "image"));
    AddLayout(writer, "mouse", mouse);
    AddLayout(writer, "fade", MakeNode("fade", "canvas"));
    Node toast = MakeNode("toast", "canvas");
    toast.m_children.push_back(MakeNode("normalicon", "image"));
    toast.m_children.push_back(MakeNode("flagicon", "image"));
    AddLayout(writer, "toast", toast);
    Node modal = MakeNode("modal_popups", "canvas");
    modal.m_children.push_back(MakeNode("modal", "text"));
    modal.m_children.push_back(MakeNode("closebutton", "button", "modal_no"));
    // Each group gets its own yes and retry buttons, added before the group goes into its parent,
    // because push_back takes the node as it stands at that moment.
    for (const char* group : {"ok", "confirm", "experience", "download_content"})
    {
        Node node = MakeNode(group, "text");
        node.m_children.push_back(MakeNode("yes", "button", "modal_yes"));
        node.m_children.push_back(MakeNode("retry", "button", "modal_retry"));
        modal.m_children.push_back(node);
    }
    AddLayout(writer, "modal_popups", modal);
    Node info = MakeNode("info_screen", "canvas");
    for (const char* name : {"bg", "left", "right", "spinload", "loadingtext", "intro_bottom", "intro_easy",
                             "diffimage", "result", "penalty", "pentext", "best_target", "move_our_time",
                             "difficulty_medal", "bestdelta", "targetdelta", "besttimep", "sharetime",
                             "sharetime_fuel", "stage_card"})
        info.m_children.push_back(MakeNode(name, "image"));
    for (const char* name : {"toggletimes", "toggleoptions", "leaderboard", "optionspanel"})
        info.m_children.push_back(MakeNode(name, "button", "tab_times"));
    Node prerace = MakeNode("prerace_only", "text");
    prerace.m_children.push_back(MakeNode("loadinggroup", "text"));
    info.m_children.push_back(prerace);
    Node pause = MakeNode("pause_only", "text");
    pause.m_children.push_back(MakeNode("buttons_paused", "text"));
    info.m_children.push_back(pause);
    Node results = MakeNode("results_only", "text");
    for (const char* group : {"buttons_pass", "buttons_pass_no_next", "buttons_fail", "times"})
        results.m_children.push_back(MakeNode(group, "text"));
    info.m_children.push_back(results);
    AddLayout(writer, "info_screen", info);
    std::vector<KeUIResourceStringTable::SourceEntry> strings;
    const char* const texts[][2] = {{"TITLE", "Title"}, {"TEXT", "Text"}, {"DOWNLOAD_PROGRESS_FORMAT", "%s: %s"},
                                    {"DOWNLOAD_FAILED_FORMAT", "%s failed: %s"}, {"messages", "Messages"},
                                    {"LOADING_TEXT", "Loading"}, {"NEXT_STAGE", "Next"},
                                    {"STAGE_LENGTH_FORMAT", "%.2f %s"}, {"TARGET_TEXT", "Target %s"}};
    for (const auto& t : texts)
    {
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = t[0];
        // Widens each char to one 16-bit unit, which suits these ASCII texts; strlen leaves out
        // the terminator, so "%s: %s" becomes six units.
        std::vector<unsigned short> wide(t[1], t[1] + std::strlen(t[1]));
        entry.m_texts.push_back({KeUIManager::LanguageHashFromCode("en"), wide});
        strings.push_back(entry);
    }
    std::string error;
    KeUIResourceStringTable::WriteChunk(writer, "fuzz.stringtable.overlay", strings, error);
    cpu = new std::vector<uint8_t>(writer.GetCpu());
    return *cpu;
}

void Answer(void*, int)
{
}

// The loading screen through loading and start, and the race's pause and
// results screens (each with its exclusion list) through a counted result.
void RunInfoScreens(const uint8_t* data, size_t size)
{
    // The modulus in the frame loop below must equal the length of this list, seven; an entry
    // added here without changing it would never be picked.
    const unsigned int events[] = {GlobalUIInfoScreenBase::k_EVENT_TAB_TIMES, GlobalUIInfoScreenBase::k_EVENT_PRESS,
                                   GlobalUIInfoScreenBase::k_EVENT_NEXT_DIFFICULTY,
                                   GlobalUIInfoScreenBase::k_EVENT_RESUME, GlobalUIInfoScreenBase::k_EVENT_RETRY,
                                   GlobalUIInfoScreenBase::k_EVENT_QUIT, GlobalUIInfoScreenBase::k_EVENT_RACE};
    GlobalUILoadingScreen* pLoading = g_pGlobalUI->GetInfoScreen();
    TrackDatabase::Stage stage;
    g_pGlobalUI->UpdateStageCard(stage, 0);
    pLoading->Reset();
    pLoading->Show(0, 0);
    pLoading->SetLoadStage(0);
    pLoading->SetLoaded();
    pLoading->FadeoutBG();
    HUDSubject subject;
    // The two floats take raw input bits, so NaN, infinity and huge values can reach the results
    // screen. Inputs under eight bytes leave the subject's defaults in place.
    if (size >= 8)
    {
        std::memcpy(&subject.m_fTimer, data, sizeof(float));
        std::memcpy(&subject.m_fTimeAmend, data + 4, sizeof(float));
    }
    HUDObjPause pause("info_screen");
    HUDObjResults results("info_screen");
    // The screen is given a plain pointer, so the subject is declared before the screens and is
    // destroyed after them.
    results.m_pSubject = &subject;
    pause.SetTargetAlpha(1.0f, 1);
    results.SetTargetAlpha(1.0f, 1);
    for (unsigned int frame = 0; frame < 40; ++frame)
    {
        // Byte 10 gives 10 % 7 = 3, the resume event. Short inputs wrap round, and an empty one
        // uses the frame number instead, so frame 9 picks entry 2 and there is no modulo by zero.
        const unsigned int event = events[(size ? data[frame % size] : frame) % 7];
        for (GlobalUIInfoScreenBase* pScreen : {(GlobalUIInfoScreenBase*)pLoading, (GlobalUIInfoScreenBase*)&pause,
                                                (GlobalUIInfoScreenBase*)&results})
        {
            pScreen->OnTouch(KeUITouch(), nullptr, event);
            pScreen->Update(0.1f);
        }
        g_pGlobalUI->Update(0.1f);
    }
}

void RunOverlay(const uint8_t* data, size_t size)
{
    GlobalUI::Open();
    g_pGlobalUI->Init();
    GlobalUIModalScreen* pModal = g_pGlobalUI->GetModal();
    GlobalUIToastScreen* pToasts = g_pGlobalUI->GetToasts();
    for (unsigned int type = 0; type < 14; ++type)
        pModal->Show(KeNameHash("TITLE"), KeNameHash("TEXT"), (GlobalUIModalScreen::eType)type, 0.0f, &Answer,
                     nullptr, 0);
    pModal->ShowMessages();
    pToasts->ToastMessage(0, KeNameHash("TITLE"), KeNameHash("TEXT"), 0.05f, 0, 0);
    pToasts->ToastMessage(0, KeNameHash("TITLE"), 0xFFFFFFFFu, 0.05f, 0, 1);
    for (unsigned int frame = 0; frame < 40; ++frame)
    {
        KeUITouch touch;
        touch.m_uType = frame % 4;
        // Bytes scale to the range 0 to 1 inclusive: 51 gives 0.2 and 255 gives 1. The y value
        // uses the byte after x, wrapping at the end, and a one-byte input leaves y at 0.5.
        touch.m_fX = size > 0 ? data[frame % size] / 255.0f : 0.5f;
        touch.m_fY = size > 1 ? data[(frame + 1) % size] / 255.0f : 0.5f;
        // Emptied first so that the list holds just this frame's touch when the overlay updates;
        // otherwise touches would add up over the 40 frames.
        g_pKeUIManager->m_touches.RemoveAll();
        g_pKeUIManager->m_touches.Add(touch);
        g_pGlobalUI->Update(0.05f);
        // Answers also go straight to the modal screen, so they arrive even when no button lies
        // under the touch. Odd frames answer yes, even ones retry.
        pModal->OnTouch(touch, nullptr, KeNameHash(frame % 2 ? "modal_yes" : "modal_retry"));
    }
    g_pKeUIManager->m_touches.RemoveAll();
    RunInfoScreens(data, size);
    KeStringT<char> text;
    KeStringT<unsigned short> wide;
    // At most 16 groups of four bytes are read, and an incomplete last group is skipped: ten bytes
    // give groups at 0 and 4 only.
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4)
    {
        float seconds;
        std::memcpy(&seconds, data + i, sizeof(seconds));
        // The group's first byte is both part of the float and the source of the flags: 0x0A sets
        // FormatTime's second flag and the flag of the hours format, and leaves the other two
        // clear.
        GlobalUI::FormatTime(text, seconds, data[i] & 1, data[i] & 2, data[i] & 4);
        GlobalUI::FormatTimeHoursMinutesSeconds(text, seconds, data[i] & 8);
        unsigned int position;
        std::memcpy(&position, data + i, sizeof(position));
        GlobalUI::GetPositionString(wide, position);
    }
    GlobalUI::Close();
}
}

// The driver's own body is not used here; it only asks for a sound pack.
void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter&)
{
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Opened by the first input and left open for later ones, while the UI manager is opened and
    // closed around each input.
    if (!g_pKeResourceManager)
        KeResourceManager::Open(KeResourceManagerParams());
    KeUIManager::Open();
    const std::vector<uint8_t> bytes = KeUIFuzz::PackBytes(data, size, SeedPack());
    uint8_t* cpu = KeUIFuzz::AlignedCopy(bytes);
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    KeCoreInterlockedS32 done;
    const uint32_t accepted =
        database.RegisterData(cpu, uint32_t(bytes.size()), nullptr, 0, &done, 0xFFFFFFFFu, nullptr, 0);
    // A refused pack leaves no layout: the screens must then stay inert.
    RunOverlay(data, size);
    // Only a pack that was accepted and finished loading is unregistered, and this comes before
    // the free, since the database was given this very memory.
    if (accepted && done.Get() == KeResourceDatabase::k_DoneLoaded)
        database.UnregisterData(cpu, uint32_t(bytes.size()), nullptr, 0);
    std::free(cpu);
    KeUIManager::Close();
    return 0;
}
