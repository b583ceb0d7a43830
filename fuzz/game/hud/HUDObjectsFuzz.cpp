// The race HUD's objects over fuzzed layouts and string tables: a pack holding
// every object's layout (the message stacks with all their properties) and the
// HUD's format texts, patched byte by byte (first byte 0: the rest is a raw
// ".cpu" stream); then every object is built, given a subject whose figures
// come from the input, shown, reset, restarted and run for a few frames with
// their trees' own walks, the banners animated and the buttons touched. Nothing
// may crash, hang or trip a sanitizer.
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"
#include "game/hud/HUDFormats.h"
#include "game/hud/HUDKeys.h"
#include "game/hud/HUDMessageStack.h"
#include "game/hud/HUDObjAttractMode.h"
#include "game/hud/HUDObjCameraSelect.h"
#include "game/hud/HUDObjControls.h"
#include "game/hud/HUDObjCountdown.h"
#include "game/hud/HUDObjDamage.h"
#include "game/hud/HUDObjFinish.h"
#include "game/hud/HUDObjGraphicsDetect.h"
#include "game/hud/HUDObjInfo.h"
#include "game/hud/HUDObjMinimap.h"
#include "game/track/HUDSubject.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives nine HUD objects for 24 frames on layouts and texts from a pack that the input has
// altered. SeedPack supplies the unaltered pack, Reader turns the input into an endless run of
// figures, and Fill uses it to rewrite the one FuzzSubject that all the objects point to. In each
// frame RunObjects refills the subject first, then sends a message and touches, then updates every
// object and its control tree. The entry point must register the message stack's control type and
// then the pack before RunObjects builds anything, and it releases the pack only after the objects
// are gone.
typedef KeUIResourceLayout::SourceNode Node;

Node MakeNode(const char* name, const char* type, const char* event = nullptr)
{
    Node node;
    node.m_name = name;
    node.m_type = type;
    node.m_fWidth = 200.0f;
    node.m_fHeight = 60.0f;
    if (event)
        node.m_properties.push_back({"touch_held", event});
    return node;
}

// Property values are written as text, numbers and colours included. The type name must match the
// one the entry point passes to AddControlCreation, since that is what ties these nodes to
// HUDMessageStack.
Node Stack(const char* name)
{
    Node node = MakeNode(name, "kestamessagestack");
    node.m_uAlignH = 1;
    const char* const properties[][2] = {{"c", "0,0,0,128"}, {"tl", "255,0,0,255"}, {"rowheight", "40"},
                                         {"row_gap", "4"},   {"iconsize", "32"},    {"iconsize2", "24"},
                                         {"max_num", "3"},   {"bgwidth", "300"},    {"bgoffset", "-5"},
                                         {"stackup", "1"}};
    for (const auto& p : properties)
        node.m_properties.push_back({p[0], p[1]});
    return node;
}

void AddLayout(KeResourceChunkWriter& writer, const char* name, const Node& root)
{
    std::string error;
    KeUIResourceLayout::WriteChunk(writer, (std::string("hud.hud.ui.layout.") + name).c_str(), root, error);
}

const std::vector<uint8_t>& SeedPack()
{
    static std::vector<uint8_t>* cpu = nullptr;
    if (cpu)
        return *cpu;
    KeResourceChunkWriter writer;
    Node info = MakeNode("info", "canvas");
    for (const char* name : {"needle", "timer"})
        info.m_children.push_back(MakeNode(name, "image"));
    for (const char* name : {"pause", "respot", "camera"})
        info.m_children.push_back(MakeNode(name, "button", name));
    // The names come from HUDObjInfo's own list, so a stack added there gets a node here without
    // any change to this code.
    for (const char* name : HUDObjInfo::k_STACK_NAMES)
        info.m_children.push_back(Stack(name));
    AddLayout(writer, "info", info);
    Node controls = MakeNode("controls", "canvas");
    Node left = MakeNode("anchorleft", "image");
    left.m_children.push_back(MakeNode("steerleft", "button", "steerleft"));
    left.m_children.push_back(MakeNode("steerright", "button", "steerright"));
    Node right = MakeNode("anchorright", "image");
    for (const char* name : {"accel", "brake", "hbrake", "button_use"})
        right.m_children.push_back(MakeNode(name, "button", name));
    right.m_children.push_back(MakeNode("button_use_col", "image"));
    controls.m_children.push_back(left);
    controls.m_children.push_back(right);
    AddLayout(writer, "controls", controls);
    Node countdown = MakeNode("countdown", "canvas");
    countdown.m_children.push_back(MakeNode("countdown_obj", "text"));
    AddLayout(writer, "countdown", countdown);
    Node finish = MakeNode("finish", "canvas");
    finish.m_children.push_back(MakeNode("finish_obj", "text"));
    finish.m_children.push_back(MakeNode("grid_obj", "image"));
    AddLayout(writer, "finish", finish);
    Node damage = MakeNode("damage", "canvas");
    // The count is fixed, so k_CONTROL_NAMES must hold at least 14 names.
    for (unsigned int i = 0; i < 14; ++i)
        damage.m_children.push_back(MakeNode(HUDObjDamage::k_CONTROL_NAMES[i], "image"));
    AddLayout(writer, "damage", damage);
    Node minimap = MakeNode("minimap", "canvas");
    minimap.m_children.push_back(MakeNode("minimap_image", "image"));
    AddLayout(writer, "minimap", minimap);
    Node detect = MakeNode("gfx_detect", "canvas");
    detect.m_children.push_back(MakeNode("gfxdetect", "image"));
    detect.m_children.push_back(MakeNode("spinload", "image"));
    AddLayout(writer, "gfx_detect", detect);
    Node attract = MakeNode("attract", "canvas");
    attract.m_children.push_back(MakeNode("txt", "text"));
    attract.m_children.push_back(MakeNode("exit", "button", "exit"));
    // The chunk is stored under attract_mode_top, the name RunObjects gives the object, although
    // the root node itself is called attract.
    AddLayout(writer, "attract_mode_top", attract);
    AddLayout(writer, "camera_select", MakeNode("camera_select", "canvas"));

    std::vector<KeUIResourceStringTable::SourceEntry> strings;
    const char* const texts[][2] = {{"INFO_SPEED", "%d %s"},   {"INFO_DISTANCE", "%.2f %s"}, {"OUT_OF_FORMAT", "%u/%u"},
                                    {"DRIFT_FORMAT", "%d m"},  {"UNIT_KMH", "km/h"},         {"GO_TEXT", "GO"},
                                    {"GEAR_REVERSE", "R"},     {"WRONG_WAY_TEXT", "Wrong"}};
    for (const auto& t : texts)
    {
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = t[0];
        std::vector<unsigned short> wide(t[1], t[1] + std::strlen(t[1]));
        entry.m_texts.push_back({KeUIManager::LanguageHashFromCode("en"), wide});
        strings.push_back(entry);
    }
    std::string error;
    KeUIResourceStringTable::WriteChunk(writer, "fuzz.stringtable.hud", strings, error);
    cpu = new std::vector<uint8_t>(writer.GetCpu());
    return *cpu;
}

// The input's bytes as figures, wrapping round.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_pData(data), m_size(size) {}
    // Copies four input bytes into a float unchanged, so any bit pattern can result, including
    // NaN, infinities and denormals; the code under test gets no range check from here.
    float Float()
    {
        float f = 0.0f;
        uint8_t bytes[4];
        for (uint8_t& b : bytes)
            b = Byte();
        std::memcpy(&f, bytes, sizeof(f));
        return f;
    }
    // Reads past the end start again at the front: with three bytes, the fourth read returns the
    // first byte. An empty input yields 0 each time, which also avoids a modulo by zero.
    uint8_t Byte() { return m_size ? m_pData[m_at++ % m_size] : 0; }
    unsigned int Word() { return unsigned(Byte()) | unsigned(Byte()) << 8; }

private:
    const uint8_t* m_pData;
    size_t m_size;
    size_t m_at = 0;
};

// Answers the damage queries from input figures. The modulo keeps any type inside the 15 entries:
// type 16 reads entry 1. Rotation reads three entries further on, so type 13 also reads entry 1,
// and scales it by 1000 to give angles far beyond one turn.
struct FuzzSubject : public HUDSubject
{
    float OnGetDamage(unsigned int type) override { return m_damage[type % 15]; }
    float OnGetDamageRotationDegs(unsigned int type) override { return m_damage[(type + 3) % 15] * 1000.0f; }
    float m_damage[15] = {};
};

// Takes 175 bytes per call in a fixed order. With the 19 that RunObjects reads for the countdown,
// message, touch and time step, a frame uses 194, so a 100-byte input starts its second frame at
// byte 94. Adding, removing or moving a read shifts every later figure and changes what a stored
// input does.
void Fill(FuzzSubject& s, Reader& in)
{
    s.m_fSpeedMPH = in.Float();
    // Ranges from -2 for byte 0 to 253 for byte 255, so gears well outside a real gearbox are
    // tried.
    s.m_iGear = int(in.Byte()) - 2;
    s.m_fRPM = in.Float();
    s.m_fMaxRPM = in.Float();
    s.m_fTimer = in.Float();
    s.m_fLapTime = in.Float();
    s.m_fTargetTime = in.Float();
    s.m_fBestLapTime = in.Float();
    s.m_fDistanceAlongTrack = in.Float();
    s.m_fFinishLineDistance = in.Float();
    s.m_bLooped = in.Byte() & 1;
    s.m_uLap = in.Word();
    s.m_uNumLaps = in.Word();
    s.m_bIsPositionGoal = in.Byte() & 1;
    s.m_uRacePosition = in.Word();
    s.m_uTargetPosition = in.Word();
    s.m_bChampionship = in.Byte() & 1;
    s.m_bChampionshipFirstStage = in.Byte() & 1;
    s.m_fChampionshipGap = in.Float();
    s.m_fChampionshipTime = in.Float();
    s.m_fTimeAmend = in.Float();
    s.m_fWrongWayTime = in.Float();
    s.m_fDriftDistance = in.Float();
    s.m_uCoDriverCall = in.Byte() % 12;
    s.m_bTargetFromGhost = in.Byte() & 1;
    s.m_fSplitGap = in.Float();
    for (unsigned int i = 0; i < 3; ++i)
    {
        s.m_fSplitTimes[i] = in.Float();
        s.m_fTargetSplitTimes[i] = in.Float();
        s.m_fBehindSplitTimes[i] = in.Float();
    }
    s.m_uTurboCount = in.Byte() % 4;
    s.m_bControlsEnabled = in.Byte() & 1;
    s.m_bGraphicsDetect = in.Byte() & 1;
    s.m_bMinimapOption = in.Byte() & 1;
    for (float& d : s.m_damage)
        d = in.Float();
}

void RunObjects(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    // Declared before the list of objects and so destroyed after it; the objects hold plain
    // pointers to this subject and must not outlive it.
    FuzzSubject subject;
    // Owns every object. The typed pointers kept beside it, such as info and finish, are only
    // borrowed for calls the base class is not used for, and must not be deleted.
    std::vector<std::unique_ptr<HUDObjBase>> objects;
    HUDObjInfo* info = new HUDObjInfo("info");
    objects.emplace_back(info);
    HUDObjControls* controls = new HUDObjControls("controls");
    objects.emplace_back(controls);
    HUDObjCountdown* countdown = new HUDObjCountdown("countdown");
    objects.emplace_back(countdown);
    HUDObjFinish* finish = new HUDObjFinish("finish");
    objects.emplace_back(finish);
    objects.emplace_back(new HUDObjDamage("damage"));
    objects.emplace_back(new HUDObjMinimap("minimap"));
    objects.emplace_back(new HUDObjGraphicsDetect("gfx_detect"));
    objects.emplace_back(new HUDObjAttractMode("attract_mode_top"));
    objects.emplace_back(new HUDObjCameraSelect("camera_select"));
    for (auto& object : objects)
    {
        object->m_pSubject = &subject;
        object->SetTargetAlpha(1.0f, 1);
        object->OnReset();
        object->OnRestart();
    }
    countdown->m_active = 1;
    finish->AnimateOn();
    for (unsigned int frame = 0; frame < 24; ++frame)
    {
        Fill(subject, in);
        countdown->m_time = in.Float();
        // Frames 0 to 11 run with the banner animated on and the remaining twelve with it animated
        // off, so both directions get updates.
        if (frame == 12)
            finish->AnimateOff();
        HUDMessageStack::MessageDef message;
        message.m_uText = in.Byte() & 1 ? HUDKeys::INFO_SPEED : 0;
        message.m_fDuration = in.Float();
        // Only IDs 0 to 3 occur, so over 24 frames the same ID must come back, and repeated
        // messages are exercised along with new ones.
        message.m_uID = in.Byte() & 3;
        message.m_uIcon = in.Byte() & 1 ? HUDKeys::ICON_TIME : 0;
        message.m_fIconScale = in.Float();
        message.m_uEffect = in.Byte() & 1;
        info->StackMessage(HUDObjInfo::ePos(in.Byte() % 5), message);
        KeUITouch touch;
        touch.m_uId = in.Byte();
        for (const char* event : {"steerleft", "accel", "button_use", "rearview_press", "rearview_held"})
            controls->OnTouch(touch, nullptr, KeNameHash(event));
        // Gives steps from 0 to 0.14 in units of 0.02: byte 7 gives 0.14 and byte 8 gives 0. A
        // frame in which no time passes is therefore a normal case.
        const float dt = (in.Byte() % 8) * 0.02f;
        for (auto& object : objects)
        {
            // The object updates first, so the tree walk sees the values it has just set. The
            // control is checked because an object whose layout was refused or damaged may have no
            // tree to walk.
            object->Update(dt);
            if (object->GetControl())
                object->GetControl()->StartTraverseUpdate(dt);
        }
        info->UpdateAmendMessage();
    }
    KeStringT<unsigned short> text;
    HUDFormats::FormatIntUnit(text, HUDKeys::INFO_SPEED, int(in.Word()), HUDKeys::UNIT_KMH);
    HUDFormats::FormatRealUnit(text, HUDKeys::INFO_DISTANCE, in.Float(), HUDKeys::UNIT_KMH);
    HUDFormats::FormatLaps(text, HUDKeys::OUT_OF_FORMAT, in.Word(), in.Word());
    HUDFormats::FormatInt(text, HUDKeys::DRIFT_FORMAT, int(in.Word()));
    for (auto& object : objects)
        object->AddToScene(nullptr);
}
}  // namespace

// The driver's own body is not used here; it only asks for a sound pack.
void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter&)
{
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_pKeResourceManager)
        KeResourceManager::Open(KeResourceManagerParams());
    KeUIManager::Open();
    // Repeated for each input because the UI manager is closed at the end of every call. It comes
    // before the pack is registered, so the type is known by the time any layout that uses it is
    // loaded or built.
    g_pKeUIManager->AddControlCreation<HUDMessageStack>(KeStringT<char>("kestamessagestack"));
    const std::vector<uint8_t> bytes = KeUIFuzz::PackBytes(data, size, SeedPack());
    uint8_t* cpu = KeUIFuzz::AlignedCopy(bytes);
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    KeCoreInterlockedS32 done;
    const uint32_t accepted =
        database.RegisterData(cpu, uint32_t(bytes.size()), nullptr, 0, &done, 0xFFFFFFFFu, nullptr, 0);
    // A refused pack leaves no layout: the objects must then stay inert.
    RunObjects(data, size);
    // RunObjects has returned, so its objects are already destroyed when the pack goes.
    // Unregistering must in turn precede the free, as the database was given this buffer.
    if (accepted && done.Get() == KeResourceDatabase::k_DoneLoaded)
        database.UnregisterData(cpu, uint32_t(bytes.size()), nullptr, 0);
    std::free(cpu);
    KeUIManager::Close();
    return 0;
}
