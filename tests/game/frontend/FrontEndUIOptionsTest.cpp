/*
 * Checks the options panel from its table of records to its drawing, with a recording game link
 * and button listener in place of the game. Building the panel makes rows from records and takes
 * their values from the save. A tap, drag or focus event changes a row, and the data object stores
 * the value, refreshes the text and tells the listener. Three numberings are in use, namely option
 * id, row in m_entries and focus region, and RowOf and RegionOf convert between them. The fixture
 * sets the static link pointer before a panel is built and clears it at the end.
 */
#include "game/frontend/FrontEndUIOptions.h"

#include "engine/scene/KeSceneTaskTonalMap.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "game/frontend/FrontEndUIOptionsData.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace
{
typedef FrontEndUIOptionsData D;

// The game as the options see it: switches, a controller and a race world, all chosen by the test.
class RecordingGameLink : public D::GameLink
{
public:
    unsigned int GetSetupSwitch(D::eSwitch which) const override { return m_switches[which]; }
    unsigned int GetIsControllerConnected() const override { return m_controller; }
    unsigned int GetHasWorld() const override { return m_world; }
    void SetWorldCamera(unsigned int type) override { m_cameras.push_back(type); }
    void UpdateWorldSettings() override
    {
        ++m_settingsUpdates;
        if (m_onSettingsUpdate)
            m_onSettingsUpdate();
    }

    unsigned int m_switches[D::SWITCH_COUNT] = {0, 1, 1, 1, 1, 1, 1, 1};
    unsigned int m_controller = 0;
    unsigned int m_world = 0;
    std::vector<unsigned int> m_cameras;
    unsigned int m_settingsUpdates = 0;
    // Runs inside UpdateWorldSettings, which lets a test sample other state at the moment the
    // update arrives. It is empty by default and then skipped.
    std::function<void()> m_onSettingsUpdate;
};

class RecordingButtons : public D::ButtonListener
{
public:
    void OnOptionChanged(D::eOption option) override { m_options.push_back(option); }
    std::vector<unsigned int> m_options;
};

class FrontEndUIOptionsTest : public FrontEndPanelTest
{
protected:
    FrontEndUIOptionsTest() : m_save(1425513600)
    {
        D::ms_pGameLink = &m_link;
        // Each text carries its own index, so an expected value such as "quality3" shows which
        // slot of the table the panel picked.
        for (unsigned int i = 0; i < 4; ++i)
            AddText(D::k_QUALITY_TEXTS[i], ("quality" + std::to_string(i)).c_str());
        for (unsigned int i = 0; i < 5; ++i)
            AddText(D::k_CAMERA_TEXTS[i], ("camera" + std::to_string(i)).c_str());
        AddText(D::k_DETECT_TEXT, "detect");
    }
    // The pointer is static and would outlive m_link, so it is cleared while that member still
    // exists.
    ~FrontEndUIOptionsTest() override { D::ms_pGameLink = nullptr; }

    FrontEndUIOptions* BuildOptions(const char* inGame = "0")
    {
        FrontEndUIOptions* options =
            Build<FrontEndUIOptions>(Panel("kestaoptions", 0, 0, 1000, 700, {{"ingame", inGame}}));
        // The listener is attached after the build, so notices from the build itself would go
        // unrecorded. AutoDataReInit, in contrast, runs with the listener in place.
        if (options && options->GetData())
            options->GetData()->m_pButtonListener = &m_buttons;
        return options;
    }
    static std::vector<unsigned int> Ids(const FrontEndUIOptions& options, bool enabledOnly)
    {
        std::vector<unsigned int> ids;
        for (unsigned int i = 0; i < options.m_entries.GetCount(); ++i)
            if (!enabledOnly || options.m_entries[i].m_enabled)
                ids.push_back(options.m_entries[i].m_optionId);
        return ids;
    }
    // Options left out of a list leave no gap, so a row index is not an option id: with id 0
    // absent, id 1 is row 0. The result is k_NONE when the option has no row.
    static unsigned int RowOf(const FrontEndUIOptions& options, unsigned int id)
    {
        for (unsigned int i = 0; i < options.m_entries.GetCount(); ++i)
            if (options.m_entries[i].m_optionId == id)
                return i;
        return FrontEndUIOptions::k_NONE;
    }
    // The focus sub-area that stands for a row.
    static unsigned int RegionOf(const FrontEndUIOptions& options, unsigned int row)
    {
        // m_pUser holds the row index itself in the form of a pointer, so it is compared as a
        // number and not followed.
        for (unsigned int i = 0; i < options.m_focusRegions.GetCount(); ++i)
            if (reinterpret_cast<uintptr_t>(options.m_focusRegions[i].m_pUser) == row)
                return i;
        return FrontEndUIOptions::k_NONE;
    }
    KeUITouch TouchAt(float x, float y, unsigned int type)
    {
        // BuildOptions puts the panel at the canvas origin, so the coordinates of a row's rect can
        // be passed in without an offset.
        KeUITouch touch;
        touch.m_fX = x / 1280.0f;
        touch.m_fY = y / 720.0f;
        touch.m_uType = type;
        return touch;
    }
    // A tap in the middle of the row's widget.
    void Tap(FrontEndUIOptions& options, unsigned int id)
    {
        // The Frame brings the value rect up to date, since an earlier change may have moved the
        // rows. The option must have a row, because RowOf's result is used as an index unchecked.
        Frame();
        const KeUIRect& value = options.m_entries[RowOf(options, id)].m_valueRect;
        const float x = value.x + value.width * 0.5f;
        const float y = value.y + value.height * 0.5f;
        options.OnTouch(TouchAt(x, y, KeUITouch::eType_Press));
        options.OnTouch(TouchAt(x, y, KeUITouch::eType_Release));
    }
    std::string ValueText(FrontEndUIOptions& options, unsigned int id)
    {
        return KeUITestNarrow(options.m_entries[RowOf(options, id)].m_valueText);
    }
    GameSaveDataOptions& Saved() { return *m_save.Save().GetOptions(); }
    // Graphics levels live in the manager's global data, apart from the options that Saved
    // returns.
    GameGlobalDataGFX& Gfx() { return g_pGameSaveDataManager->GetGlobalData().m_gfx; }

    PanelSaveScope m_save;
    RecordingGameLink m_link;
    RecordingButtons m_buttons;
};

TEST_F(FrontEndUIOptionsTest, OptionTableAndWhichRowsEachListHas)
{
    struct Row
    {
        unsigned int label;
        char widget;   // C check box, S slider, B button
        float min, max, step;
        unsigned int section;
        unsigned int inRace;
    };
    const unsigned int G = 0xE5C649E8u, M = 0x2651276Au, C = 0x2059C243u, S = 0xFAAAFFBBu, N = 0x53272399u;
    // The position in the table is the option id, so the order matters: entry 4 is the reflections
    // slider with levels 1 to 3, and entry 7 is the detect button.
    const Row table[D::OPTION_COUNT] = {
        {0x4FEFE640u, 'S', 0.5f, 1, 0.01f, G, 1},   {0x4EF88BBBu, 'C', 0, 1, 1, G, 1},
        {0x3D60D77Cu, 'C', 0, 1, 1, G, 1},          {0x0A3E6D82u, 'S', 0, 3, 1, G, 1},
        {0x6DCC08DCu, 'S', 1, 3, 1, G, 1},          {0x29AFBCCBu, 'S', 0, 3, 1, G, 1},
        {0x39B1743Du, 'S', 1, 3, 1, G, 1},          {0x33CE8529u, 'B', 1, 1, 1, G, 0},
        {0x7B96AAF1u, 'B', 1, 10, 1, M, 1},         {0xBE933E01u, 'B', 0, 2, 1, M, 1},
        {0xFD629F37u, 'C', 0, 1, 1, M, 1},          {0x7A76C700u, 'C', 0, 1, 1, M, 1},
        {0x4CF77DD7u, 'C', 0, 1, 1, M, 1},          {0x53479903u, 'S', 0, 100, 1, C, 1},
        {0x5E29495Du, 'S', 0, 100, 1, C, 1},        {0x8813151Du, 'C', 0, 1, 1, C, 1},
        {0x05009874u, 'B', 1, 4, 1, C, 1},          {0x3A8D9CFEu, 'S', 0, 1, 0.0025f, C, 1},
        {0xCEEB01E4u, 'S', 0, 100, 1, S, 1},        {0xAC04BEF0u, 'S', 0, 100, 1, S, 1},
        {0x037CC1C1u, 'S', 0, 100, 1, S, 1},        {0x5C1A593Eu, 'S', 0, 7, 1, N, 0},
        {0x890D15A1u, 'C', 0, 1, 1, N, 0},          {0x21DD616Fu, 'C', 0, 1, 1, N, 1},
        {0xEA25EA03u, 'C', 0, 1, 1, N, 1},          {0x31E105FBu, 'C', 0, 1, 1, N, 0},
    };
    D::Record records[D::OPTION_COUNT];
    D::BuildRecords(records);
    for (unsigned int id = 0; id < D::OPTION_COUNT; ++id)
    {
        SCOPED_TRACE(id);
        const Row& row = table[id];
        const D::Record& record = records[id];
        EXPECT_EQ(row.label, record.m_labelId);
        EXPECT_EQ(row.section, record.m_sectionId);
        EXPECT_FLOAT_EQ(row.min, record.m_min);
        EXPECT_FLOAT_EQ(row.max, record.m_max);
        EXPECT_FLOAT_EQ(row.step, record.m_step);
        EXPECT_EQ(row.inRace, record.m_inRace);
        // Only buttons have a kind of their own; check boxes and sliders share kind 0.
        EXPECT_EQ(row.widget == 'B' ? 1u : 0u, record.m_kind);
        // Range and step tell a check box from a slider: 0 to 1 in steps of 1 is a check box,
        // while the steering range, also 0 to 1 but in steps of 0.0025, is a slider.
        FrontEndUIOptions::Entry entry;
        entry.m_min = record.m_min;
        entry.m_max = record.m_max;
        entry.m_step = record.m_step;
        entry.m_kind = record.m_kind;
        EXPECT_EQ(row.widget == 'C', entry.GetIsCheckBox() != 0);
        EXPECT_EQ(row.widget == 'S', entry.GetIsSlider() != 0);
    }

    // Rows of each list: the menu's, the race's, each with and without a controller.
    const bool blur = KeSceneTaskTonalMap::GetIsMotionBlurSupported() != 0;
    struct List
    {
        const char* inGame;
        unsigned int controller;
        std::set<unsigned int> absent;
    };
    // Ids 0 and 25 are missing from all four lists. A race also drops 7, 21 and 22, whose in-race
    // flag is 0, and a controller drops 13 to 16.
    const List lists[] = {
        {"0", 0, {0, 25}},
        {"1", 0, {0, 7, 21, 22, 25}},
        {"0", 1, {0, 13, 14, 15, 16, 25}},
        {"1", 1, {0, 7, 13, 14, 15, 16, 21, 22, 25}},
    };
    for (const List& list : lists)
    {
        SCOPED_TRACE(std::string("ingame ") + list.inGame + " controller " + std::to_string(list.controller));
        m_link.m_controller = list.controller;
        FrontEndUIOptions* options = BuildOptions(list.inGame);
        ASSERT_NE(nullptr, options);
        std::vector<unsigned int> expected;
        for (unsigned int id = 0; id < D::OPTION_COUNT; ++id)
            if (!list.absent.count(id) && (blur || id != 2))
                expected.push_back(id);
        EXPECT_EQ(expected, Ids(*options, false));
        // The steering range is laid out only for a controller or for tilting.
        EXPECT_EQ(list.controller, options->m_entries[RowOf(*options, 17)].m_enabled);
    }
    // Without the tilt switch and a controller, there is no steering range at all.
    m_link.m_controller = 0;
    m_link.m_switches[D::SWITCH_TILT] = 0;
    FrontEndUIOptions* options = BuildOptions();
    ASSERT_NE(nullptr, options);
    EXPECT_EQ(FrontEndUIOptions::k_NONE, RowOf(*options, 17));
}

TEST_F(FrontEndUIOptionsTest, ValueTextsAndStoredValues)
{
    FrontEndUIOptions* options = BuildOptions();
    ASSERT_NE(nullptr, options);
    // Reflection levels 1, 2 and 3 name the quality texts 0, 1 and 3.
    const std::pair<float, const char*> reflections[] = {{1, "quality0"}, {2, "quality1"}, {3, "quality3"}};
    for (const auto& r : reflections)
    {
        FrontEndUIOptions::Entry& entry = *options->FindEntry(D::OPTION_REFLECTIONS);
        // OnValueChanged is called directly, without a touch, so the new value has to be in the
        // entry first.
        entry.SetDecoded(r.first);
        options->GetData()->OnValueChanged(options, entry, 0);
        EXPECT_EQ(r.second, ValueText(*options, D::OPTION_REFLECTIONS));
        EXPECT_EQ(unsigned(r.first), Gfx().m_uLevels[5]);
    }
    // Opacity 55 is stored as 0.55 and reads "55 %"; a silent volume reads "0 %" and reaches the mix.
    FrontEndUIOptions::Entry& opacity = *options->FindEntry(D::OPTION_BUTTON_OPACITY);
    opacity.SetDecoded(55.0f);
    options->GetData()->OnValueChanged(options, opacity, 0);
    EXPECT_FLOAT_EQ(0.55f, Saved().m_fButtonOpacity);
    EXPECT_EQ("55 %", ValueText(*options, D::OPTION_BUTTON_OPACITY));
    FrontEndUIOptions::Entry& music = *options->FindEntry(D::OPTION_MUSIC_VOLUME);
    music.SetDecoded(0.0f);
    options->GetData()->OnValueChanged(options, music, 0);
    EXPECT_EQ("0 %", ValueText(*options, D::OPTION_MUSIC_VOLUME));
    // Channel 2 carries the music volume as a fraction, scaled down from the 0 to 100 of the
    // option.
    EXPECT_FLOAT_EQ(0.0f, m_save.Services().GetChannel(2));
    // Bloom and motion blur store the level 3 or 0; the check box carries no text.
    FrontEndUIOptions::Entry& bloom = *options->FindEntry(D::OPTION_BLOOM);
    bloom.SetDecoded(0.0f);
    options->GetData()->OnValueChanged(options, bloom, 0);
    EXPECT_EQ(0u, Gfx().m_uLevels[2]);
    EXPECT_EQ("", ValueText(*options, D::OPTION_BLOOM));
    // One notice for each change, in call order: three for reflections (4), then opacity (14),
    // music (18) and bloom (1).
    EXPECT_EQ((std::vector<unsigned int>{4, 4, 4, 14, 18, 1}), m_buttons.m_options);
}

TEST_F(FrontEndUIOptionsTest, CameraButtonSkipsTypesTheGameLacks)
{
    Saved().m_uCamera = 0;
    // The world has to be there before the build, which already sends it the corrected camera.
    m_link.m_world = 1;
    FrontEndUIOptions* options = BuildOptions();
    ASSERT_NE(nullptr, options);
    // The stored top-down view is not offered here: the list shows and stores the bonnet view.
    EXPECT_EQ(2u, Saved().m_uCamera);
    EXPECT_EQ("camera2", ValueText(*options, D::OPTION_CAMERA));
    std::vector<unsigned int> cycle;
    // Types 2, 3 and 4 are offered, so from 2 the taps give 3 and 4, wrap past 0 and 1 to 2, and
    // reach 3 again.
    for (int i = 0; i < 4; ++i)
    {
        Tap(*options, D::OPTION_CAMERA);
        cycle.push_back(Saved().m_uCamera);
    }
    EXPECT_EQ((std::vector<unsigned int>{3, 4, 2, 3}), cycle);
    EXPECT_EQ("camera3", ValueText(*options, D::OPTION_CAMERA));
    // Every choice reaches the race world, the one made while building too.
    EXPECT_EQ((std::vector<unsigned int>{2, 3, 4, 2, 3}), m_link.m_cameras);
    EXPECT_EQ((std::vector<unsigned int>(4, D::OPTION_CAMERA)), m_buttons.m_options);
}

TEST_F(FrontEndUIOptionsTest, RebuildingTellsNoListenerButAppliesEverythingOnceItsRowsAreIn)
{
    m_link.m_world = 1;
    Saved().m_fMusicVolume = 40.0f;
    // The volume the world's settings find each time it takes them.
    std::vector<float> volumesApplied;
    // Samples the music channel from inside the update. If the update ran before the volume row
    // was applied, the sample would not match the saved volume.
    m_link.m_onSettingsUpdate = [&]() { volumesApplied.push_back(m_save.Services().GetChannel(2)); };
    FrontEndUIOptions* options = BuildOptions();
    ASSERT_NE(nullptr, options);
    const unsigned int rows = options->m_entries.GetCount();
    ASSERT_GT(rows, 1u);
    EXPECT_EQ(1u, m_link.m_settingsUpdates) << "one update for the " << rows << " rows";
    Saved().m_fMusicVolume = 70.0f;
    // Moves the channel away from both saved volumes, so that reading 0.7 afterwards proves the
    // rebuild sent the saved value again.
    m_save.Services().SetChannel(2, 1.0f);
    options->AutoDataReInit();
    EXPECT_EQ(rows, options->m_entries.GetCount());
    EXPECT_EQ(2u, m_link.m_settingsUpdates);
    EXPECT_FLOAT_EQ(0.7f, m_save.Services().GetChannel(2));
    // Each update came after the last row stored its value.
    ASSERT_EQ(2u, volumesApplied.size());
    EXPECT_FLOAT_EQ(0.4f, volumesApplied[0]);
    EXPECT_FLOAT_EQ(0.7f, volumesApplied[1]);
    EXPECT_EQ("70 %", ValueText(*options, D::OPTION_MUSIC_VOLUME));
    // The listener was attached during AutoDataReInit, so an empty record shows that a rebuild
    // tells it nothing.
    EXPECT_TRUE(m_buttons.m_options.empty());

    // The detect button keeps its value, shows its text and tells id 7; a
    // player's change reaches the world at once.
    Tap(*options, D::OPTION_DETECT_GRAPHICS);
    EXPECT_EQ(3u, m_link.m_settingsUpdates);
    EXPECT_FLOAT_EQ(0.0f, options->FindEntry(D::OPTION_DETECT_GRAPHICS)->m_value);
    EXPECT_EQ("detect", ValueText(*options, D::OPTION_DETECT_GRAPHICS));
    EXPECT_EQ((std::vector<unsigned int>{7}), m_buttons.m_options);
}

TEST_F(FrontEndUIOptionsTest, BadStoredValuesAreClampedIntoTheirRows)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*spoil)(GameSaveDataOptions&);
        unsigned int id;
        float decoded;
        const char* text;
    };
    // Decoded values count from 1 for the camera and the control method: camera 50 falls back to
    // type 2, which decodes to 3, and control 7 is clamped to scheme 3, which decodes to 4.
    // Percentages out of range go to the nearer end, and NaN goes to 0.
    const Case cases[] = {
        {"camera 50", [](GameSaveDataOptions& o) { o.m_uCamera = 50; }, D::OPTION_CAMERA, 3.0f, "camera2"},
        {"language 99", [](GameSaveDataOptions& o) { o.m_uLanguage = 99; }, D::OPTION_LANGUAGE, 0.0f, nullptr},
        {"volume 250", [](GameSaveDataOptions& o) { o.m_fMusicVolume = 250.0f; }, D::OPTION_MUSIC_VOLUME, 100.0f,
         "100 %"},
        {"volume NaN", [](GameSaveDataOptions& o) { o.m_fEffectsVolume = std::numeric_limits<float>::quiet_NaN(); },
         D::OPTION_EFFECTS_VOLUME, 0.0f, "0 %"},
        {"button size -3", [](GameSaveDataOptions& o) { o.m_fButtonSize = -3.0f; }, D::OPTION_BUTTON_SIZE, 0.0f,
         "0 %"},
        {"control 7", [](GameSaveDataOptions& o) { o.m_uControlScheme = 7; }, D::OPTION_CONTROL_METHOD, 4.0f,
         nullptr},
        {"steering NaN", [](GameSaveDataOptions& o) { o.m_fSensitivity = std::numeric_limits<float>::quiet_NaN(); },
         D::OPTION_STEERING_RANGE, 0.0f, "0 %"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The save carries over from case to case. The music volume gets a valid value before each
        // spoil, so that only the case itself can upset it.
        m_save.Save().GetOptions()->m_fMusicVolume = 80.0f;
        c.spoil(Saved());
        FrontEndUIOptions* options = BuildOptions();
        ASSERT_NE(nullptr, options);
        const FrontEndUIOptions::Entry& entry = *options->FindEntry(c.id);
        EXPECT_FLOAT_EQ(c.decoded, entry.GetDecoded());
        if (c.text)
        {
            EXPECT_EQ(c.text, ValueText(*options, c.id));
        }
        // What the row shows is what is stored: no NaN stays behind.
        EXPECT_TRUE(std::isfinite(Saved().m_fMusicVolume) && std::isfinite(Saved().m_fEffectsVolume) &&
                    std::isfinite(Saved().m_fSensitivity) && Saved().m_fButtonSize >= 0.0f);
        EXPECT_LE(Saved().m_uControlScheme, 3u);
    }
    // The language case ran second and the later builds kept its result: an unknown language
    // becomes English, stored as a hash and not as an index.
    EXPECT_EQ(GameSaveDataOptions::GetLanguageHashFromIndex(GameSaveDataOptions::LANG_EN), Saved().m_uLanguage);
}

TEST_F(FrontEndUIOptionsTest, TouchesOnSlidersCheckBoxesAndButtons)
{
    FrontEndUIOptions* options = BuildOptions();
    ASSERT_NE(nullptr, options);
    Frame();
    // A press just left of a slider's track, within a quarter of its height, grabs it; a drag lands on whole
    // percentages; the release plays the click without telling again.
    const unsigned int row = RowOf(*options, D::OPTION_BUTTON_SIZE);
    const KeUIRect track = options->m_entries[row].m_valueRect;
    const float y = track.y + track.height * 0.5f;
    options->OnTouch(TouchAt(track.x - track.height * 0.2f, y, KeUITouch::eType_Press));
    EXPECT_EQ(row, options->m_touchedRow);
    // 0.333 of the way along 0 to 100 is 33.3, which the step of 1 rounds to 33.
    options->OnTouch(TouchAt(track.x + track.width * 0.333f, y, KeUITouch::eType_Held));
    EXPECT_FLOAT_EQ(33.0f, Saved().m_fButtonSize);
    EXPECT_EQ("33 %", ValueText(*options, D::OPTION_BUTTON_SIZE));
    // Off the track to the right the slider ends at its maximum.
    options->OnTouch(TouchAt(track.x + track.width * 1.5f, y + 200.0f, KeUITouch::eType_Held));
    EXPECT_FLOAT_EQ(100.0f, Saved().m_fButtonSize);
    options->OnTouch(TouchAt(track.x + track.width * 1.5f, y + 200.0f, KeUITouch::eType_Release));
    EXPECT_EQ(FrontEndUIOptions::k_NONE, options->m_touchedRow);
    // Four touches gave two notices, for the values 33 and 100.
    EXPECT_EQ((std::vector<unsigned int>{13, 13}), m_buttons.m_options);
    // Further out there is nothing to grab.
    options->OnTouch(TouchAt(track.x - track.height * 0.3f, y, KeUITouch::eType_Press));
    EXPECT_EQ(FrontEndUIOptions::k_NONE, options->m_touchedRow);
    options->OnTouch(TouchAt(track.x - track.height * 0.3f, y, KeUITouch::eType_Cancel));

    // A check box toggles; the racing-line button wraps from its last mode to the first.
    Saved().m_uSwitches[GameSaveDataOptions::OPTION_GHOST] = 1;
    // Rows take their values from the save when they are rebuilt, so a direct write to the save
    // needs this before the tap, or the tap would toggle the old value.
    options->AutoDataReInit();
    Tap(*options, D::OPTION_GHOST);
    EXPECT_EQ(0u, Saved().m_uSwitches[GameSaveDataOptions::OPTION_GHOST]);
    Tap(*options, D::OPTION_GHOST);
    EXPECT_EQ(1u, Saved().m_uSwitches[GameSaveDataOptions::OPTION_GHOST]);
    std::vector<unsigned int> modes;
    for (int i = 0; i < 3; ++i)
    {
        Tap(*options, D::OPTION_RACING_LINE);
        modes.push_back(Saved().m_uSwitches[GameSaveDataOptions::OPTION_RACING_LINE]);
    }
    // The saved mode is 1 at the start. It goes to 2, wraps from the top of the range 0 to 2 back
    // to 0, then returns to 1.
    EXPECT_EQ((std::vector<unsigned int>{2, 0, 1}), modes);

    // Choosing tilt shows the steering range; leaving it hides the row again.
    Saved().m_uControlScheme = 2;
    options->AutoDataReInit();
    // Without tilt the row is disabled but not removed, so this index stays valid through both
    // taps.
    const unsigned int steering = RowOf(*options, D::OPTION_STEERING_RANGE);
    EXPECT_EQ(0u, options->m_entries[steering].m_enabled);
    Tap(*options, D::OPTION_CONTROL_METHOD);
    EXPECT_EQ(3u, Saved().m_uControlScheme);
    EXPECT_EQ(1u, options->m_entries[steering].m_enabled);
    Tap(*options, D::OPTION_CONTROL_METHOD);
    EXPECT_EQ(0u, Saved().m_uControlScheme);
    EXPECT_EQ(0u, options->m_entries[steering].m_enabled);
    // A hidden row takes no space and no touch.
    Frame();
    // The steering range lies between the control method and the music volume. While hidden it
    // adds nothing, so only the control row's 74 units and the header of the new section separate
    // the two.
    const unsigned int volume = RowOf(*options, D::OPTION_MUSIC_VOLUME);
    EXPECT_FLOAT_EQ(options->m_entries[RowOf(*options, D::OPTION_CONTROL_METHOD)].m_rowRect.y + 74.0f +
                        options->m_entries[volume].m_headerRect.height,
                    options->m_entries[volume].m_rowRect.y);
}

TEST_F(FrontEndUIOptionsTest, ControllerStepsFocusedSlidersAndKeepsTheFocus)
{
    AddTexture(0x2AD223D1u, 64, 64);
    AddTexture(0x4830C22Au, 64, 64);
    FrontEndUIOptions* options = BuildOptions();
    ASSERT_NE(nullptr, options);
    Saved().m_fMusicVolume = 50.0f;
    options->AutoDataReInit();
    Frame();
    const unsigned int row = RowOf(*options, D::OPTION_MUSIC_VOLUME);
    const unsigned int region = RegionOf(*options, row);
    ASSERT_NE(FrontEndUIOptions::k_NONE, region);
    options->OnFocusGained(region);
    EXPECT_EQ(row, options->m_focusedRow);
    // The row's control comes to 45 % of the view's height.
    EXPECT_NEAR(options->m_entries[row].m_controlRect.y - 0.45f * options->m_scrollBar.GetContentRect().height,
                options->m_scrollBar.GetTargetScroll(), 1e-2f);
    struct Step
    {
        float a, b;
        unsigned int handled;
        float volume;
    };
    // The volume runs on from step to step, starting at 50. Slot 2 moves it by one step of 1. Slot
    // 4 counts fifty-fold, so 0.1 adds 5 (50 to 55) and -1 takes off 50 (55 to 5). An event with
    // both at 0 is not handled and leaves the volume at 4.
    const Step steps[] = {{1, 0, 1, 51}, {-1, 0, 1, 50}, {0, 0.1f, 1, 55}, {0, -1, 1, 5}, {-1, 0, 1, 4},
                          {0, 0, 0, 4}};
    for (const Step& s : steps)
    {
        KeUIFocusEvent event;
        event.m_values[2] = s.a;
        event.m_values[4] = s.b;
        EXPECT_EQ(s.handled, options->OnFocusEvent(event, region));
        EXPECT_NEAR(s.volume, Saved().m_fMusicVolume, 1e-3f);
    }
    EXPECT_EQ(row, options->m_focusedRow);
    // A focused knob is drawn held.
    Frame();
    // Exactly one quad uses the held texture, so the sliders without focus are not drawn with it.
    EXPECT_EQ(1u, m_draws.QuadsOf(options->m_knobHeldTexture).size());
    options->OnFocusLost(region);
    EXPECT_EQ(FrontEndUIOptions::k_NONE, options->m_focusedRow);
}

TEST_F(FrontEndUIOptionsTest, SectionHeadersAndLines)
{
    FrontEndUIOptions* options = BuildOptions();
    ASSERT_NE(nullptr, options);
    Frame();
    // Five sections; only the first header has a line along its top.
    std::vector<float> headerTops;
    unsigned int section = 0;
    for (unsigned int i = 0; i < options->m_entries.GetCount(); ++i)
    {
        const FrontEndUIOptions::Entry& entry = options->m_entries[i];
        // A header belongs to the first enabled row of a section, so disabled rows are passed
        // over. Starting from section 0 makes the first enabled row count as a change.
        if (entry.m_enabled && entry.m_sectionId != section)
        {
            section = entry.m_sectionId;
            headerTops.push_back(entry.m_headerRect.y);
        }
    }
    ASSERT_EQ(5u, headerTops.size());
    unsigned int topLines = 0;
    // A line is an untextured quad one unit high. Matching its y exactly against the header tops
    // keeps other lines out of the count. The two can be compared directly because the panel sits
    // at 0, 0.
    for (const PanelDrawRecorder::Quad& quad : m_draws.m_quads)
        if (quad.texture == 0 && quad.rect.height == 1.0f &&
            std::find(headerTops.begin(), headerTops.end(), quad.rect.y) != headerTops.end())
            ++topLines;
    EXPECT_EQ(1u, topLines);
}
}  // namespace
