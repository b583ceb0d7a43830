#include "engine/ui/KeUIManager.h"
#include "game/flow/StateModeTypes.h"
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
#include "game/hud/HUDObjUniqueIntro.h"
#include "game/hud/HUDObjUniquePause.h"
#include "game/hud/HUDObjUniqueResults.h"
#include "game/hud/UniqueScreenKeys.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/track/HUDSubject.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::vector<uint8_t> ReadBuilt(const std::string& relative)
{
    std::ifstream in(std::string(KE_TEST_BUILD_DIR) + "/data/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The built hud pack and the fonts pack that carries the HUD's texts.
class HUDPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_pKeUIManager->AddControlCreation<HUDMessageStack>(KeStringT<char>("kestamessagestack"));
        for (const char* pack : {"hud/hud", "database/fonts", "database/frontend"})
        {
            const std::vector<uint8_t> cpu = ReadBuilt(std::string(pack) + ".cpu");
            const std::vector<uint8_t> gpu = ReadBuilt(std::string(pack) + ".gpu");
            ASSERT_FALSE(cpu.empty()) << pack << " is built with the packs target";
            m_packs.push_back(std::make_unique<KeUITestPack>(cpu, gpu));
            ASSERT_EQ(1u, m_packs.back()->Register()) << pack << ": " << m_packs.back()->GetError();
        }
    }
    static std::string Text(unsigned int id, const char* language)
    {
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode(language));
        const std::string text = KeUITestNarrow(g_pKeUIManager->GetTableString(id));
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode("en"));
        return text;
    }

    // The text in lower case (Latin and Cyrillic capitals folded), so that
    // words are found whatever the letter case of the sentence they are in.
    static std::u16string Folded(unsigned int id, const char* language)
    {
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode(language));
        const KeStringT<unsigned short>& text = g_pKeUIManager->GetTableString(id);
        std::u16string out;
        for (unsigned int i = 0; i < text.GetLength(); ++i)
        {
            char16_t c = char16_t(text[i]);
            if ((c >= u'A' && c <= u'Z') || (c >= 0x410 && c <= 0x42F))
                c = char16_t(c + 0x20);
            else if (c == 0x401)
                c = 0x451;
            out += c;
        }
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode("en"));
        return out;
    }

    KeUITestManagers m_managers;
    std::vector<std::unique_ptr<KeUITestPack>> m_packs;
};
}  // namespace

TEST_F(HUDPackTest, EveryObjectFindsItsControlsInThePack)
{
    HUDObjInfo info("info");
    ASSERT_NE(nullptr, info.GetControl());
    EXPECT_NE(nullptr, info.m_pRPMNeedle.Get());
    EXPECT_NE(nullptr, info.m_pPauseButton.Get());
    EXPECT_NE(nullptr, info.m_pRespotButton.Get());
    EXPECT_NE(nullptr, info.m_pCameraButton.Get());
    for (unsigned int pos = 0; pos < HUDObjInfo::POS_COUNT; ++pos)
        EXPECT_NE(nullptr, info.GetStack(HUDObjInfo::ePos(pos))) << HUDObjInfo::k_STACK_NAMES[pos];
    EXPECT_EQ(2u, info.GetStack(HUDObjInfo::POS_CENTRE)->GetMaxRows());
    EXPECT_EQ(KeNameHash("RESPOT_EVENT"), info.m_pRespotButton->m_touchEvents[KeUITouch::eType_Release]);

    HUDObjControls controls("controls");
    const HUDObjControlsButtons& b = controls.m_buttons;
    for (const KeCoreRefPtr<KeUIControlBase>* c :
         {&b.m_steerLeft, &b.m_steerRight, &b.m_accel, &b.m_brake, &b.m_handBrake, &b.m_use, &b.m_useColour,
          &b.m_anchorLeft, &b.m_anchorRight})
        EXPECT_NE(nullptr, c->Get());
    EXPECT_NE(nullptr, controls.GetControl()->FindFirstDecendantByName("rearview"));
    // The anchors' alpha fades the buttons: a picture of their own would show
    // as a box behind them.
    for (const KeCoreRefPtr<KeUIControlBase>* anchor : {&b.m_anchorLeft, &b.m_anchorRight})
        EXPECT_EQ(0u, anchor->Get() ? anchor->Get()->m_uTextureHash : 1u);

    // Shown and undamaged, every part of the outline is drawn white: nothing
    // above a part passes it a colour or an alpha of its own.
    HUDObjDamage damage("damage");
    damage.SetTargetAlpha(1.0f, 1);
    damage.Update(0.1f);
    damage.GetControl()->StartTraverseUpdate(0.1f);
    for (unsigned int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE(HUDObjDamage::k_CONTROL_NAMES[i]);
        ASSERT_NE(nullptr, damage.m_parts[i]);
        const KeUIControlBase::Colour& shown = damage.m_parts[i]->m_finalColour;
        EXPECT_EQ(1.0f, shown.c[0] * shown.c[1] * shown.c[2] * shown.c[3]);
    }

    EXPECT_NE(nullptr, HUDObjCountdown("countdown").m_countdownObj);
    HUDObjFinish finish("finish");
    EXPECT_NE(nullptr, finish.m_finishObj);
    EXPECT_NE(nullptr, finish.m_gridObj);
    EXPECT_NE(nullptr, HUDObjMinimap("minimap").m_image);
    HUDObjGraphicsDetect detect("gfx_detect");
    EXPECT_NE(nullptr, detect.m_panel.Get());
    EXPECT_NE(nullptr, detect.m_spinner.Get());
    for (const char* name : {"attract_mode_bottom", "attract_mode_top"})
        EXPECT_NE(nullptr, HUDObjAttractMode(name).m_text.Get()) << name;
    HUDObjCameraSelect select("camera_select");
    ASSERT_NE(nullptr, select.GetControl());
    EXPECT_NE(nullptr, select.GetControl()->FindFirstDecendantByName("camera_chase"));
}

TEST_F(HUDPackTest, TheFormatsFitTheirArgumentsAndEveryTextHasEnglishAndRussian)
{
    const struct
    {
        unsigned int m_uId;
        const char* m_pKinds;
    } k_FORMATS[] = {{HUDKeys::INFO_SPEED, "ds"}, {HUDKeys::INFO_DISTANCE, "fs"}, {HUDKeys::DRIFT_FORMAT, "d"},
                     {HUDKeys::OUT_OF_FORMAT, "uu"}};
    for (const auto& f : k_FORMATS)
        EXPECT_EQ(1u, HUDFormats::GetFormatFits(f.m_uId, f.m_pKinds)) << f.m_pKinds;

    for (unsigned int id : {HUDKeys::INFO_SPEED, HUDKeys::INFO_DISTANCE, HUDKeys::UNIT_KMH, HUDKeys::UNIT_MPH,
                            HUDKeys::UNIT_KM, HUDKeys::UNIT_MILES, HUDKeys::GEAR_REVERSE, HUDKeys::GEAR_NEUTRAL,
                            HUDKeys::DRIFT_FORMAT, HUDKeys::WRONG_WAY_TEXT, HUDKeys::FINAL_LAP_TEXT, HUDKeys::GO_TEXT})
    {
        const std::string en = Text(id, "en"), ru = Text(id, "ru");
        EXPECT_FALSE(en.empty()) << std::hex << id;
        EXPECT_FALSE(ru.empty()) << std::hex << id;
    }
    EXPECT_EQ("km/h", Text(HUDKeys::UNIT_KMH, "en"));
    EXPECT_NE(Text(HUDKeys::WRONG_WAY_TEXT, "en"), Text(HUDKeys::WRONG_WAY_TEXT, "ru")) << "translated, not copied";
}

TEST_F(HUDPackTest, AWideTextGrowsItsRowAboutTheCentre)
{
    HUDObjInfo info("info");
    HUDMessageStack& centre = *info.GetStack(HUDObjInfo::POS_CENTRE);
    const unsigned int id = KeNameHash("hud_wide_text");
    const std::vector<unsigned short> narrow = KeUITestText("Go");
    const std::vector<unsigned short> wide = KeUITestText(
        "A message far wider than the stack that shows it, so that its row has to grow on both sides");
    std::vector<unsigned short> text = narrow;
    text.push_back(0);
    g_pKeUIManager->AddDynamicString(id, text.data());
    HUDMessageStack::MessageDef message;
    message.m_uText = id;
    message.m_fDuration = -1.0f;
    centre.StackMessage(message);
    centre.OnUpdate(0.0f);
    const KeUIRect before = centre.GetRow(0).m_rect;
    EXPECT_EQ(centre.m_rect.width, before.width) << "a short text keeps the row as laid out";

    text = wide;
    text.push_back(0);
    g_pKeUIManager->SetDynamicString(id, text.data());
    centre.OnUpdate(0.0f);
    const KeUIRect after = centre.GetRow(0).m_rect;
    EXPECT_GT(after.width, before.width);
    EXPECT_NEAR(before.x + before.width * 0.5f, after.x + after.width * 0.5f, 0.01f) << "grown about its centre";
    const float iconSize = centre.GetRow(0).m_fIconSize;
    EXPECT_NEAR(centre.GetRow(0).m_string.m_fMaxLineWidth + 2.0f * (15.0f + iconSize), after.width, 0.5f);
    g_pKeUIManager->RemoveDynamicString(id);
}

// The overlay pack's "unique_screen" gives each race screen of the
// alternative family its frame, panels, buttons and texts.
TEST_F(HUDPackTest, TheAlternativeScreensFindTheirNodesAndTexts)
{
    HUDObjUniqueIntro intro("unique_screen");
    HUDObjUniquePause pause("unique_screen");
    HUDObjUniqueResults results("unique_screen");
    for (const GlobalUIUniqueInfoBase* screen : {static_cast<const GlobalUIUniqueInfoBase*>(&intro),
                                                  static_cast<const GlobalUIUniqueInfoBase*>(&pause),
                                                  static_cast<const GlobalUIUniqueInfoBase*>(&results)})
    {
        ASSERT_NE(nullptr, screen->GetControl());
        EXPECT_NE(nullptr, screen->m_pAnchor);
        EXPECT_NE(nullptr, screen->m_pPassed);
        EXPECT_NE(nullptr, screen->m_pFailed);
        for (unsigned int i = 0; i < GlobalUIUniqueInfoBase::k_SCREEN_COUNT; ++i)
            EXPECT_NE(nullptr, screen->m_pScreens[i]) << GlobalUIUniqueInfoBase::k_SCREEN_NODES[i];
    }
    EXPECT_NE(nullptr, intro.m_pButtonsIntro);
    EXPECT_NE(nullptr, intro.m_pButtonsTutorial);
    EXPECT_NE(nullptr, intro.m_pDescriptionPrompt);
    EXPECT_NE(nullptr, pause.Find("resume"));
    EXPECT_NE(nullptr, pause.m_controlsButtons.m_anchorLeft.Get());
    EXPECT_EQ(nullptr, pause.Find("race"));
    for (KeUIControlBase* node : {results.m_pResults, results.m_pResultTarget, results.m_pResultTime,
                                  results.m_pButtonsResultsSocial, results.m_pBestTimeStamp})
        EXPECT_NE(nullptr, node);
    EXPECT_EQ(nullptr, results.Find("controls"));

    const struct
    {
        unsigned int m_uId;
        const char* m_pKinds;
    } k_FORMATS[] = {{UniqueScreenKeys::UNIQUE_STAGE_COUNT_FORMAT, "uu"},
                     {UniqueScreenKeys::UNIQUE_FINAL_STANDINGS_FORMAT, "u"},
                     {UniqueScreenKeys::UNIQUE_PENALTY_FORMAT, "s"}};
    for (const auto& f : k_FORMATS)
        EXPECT_EQ(1u, HUDFormats::GetFormatFits(f.m_uId, f.m_pKinds)) << f.m_pKinds;
    for (unsigned int id : {UniqueScreenKeys::UNIQUE_TITLE_STAGE, UniqueScreenKeys::UNIQUE_TITLE_TOTALS,
                            UniqueScreenKeys::UNIQUE_PASSED_TEXT, UniqueScreenKeys::UNIQUE_FAILED_TEXT,
                            UniqueScreenKeys::UNIQUE_TIME_LABEL, UniqueScreenKeys::UNIQUE_POSITION_LABEL,
                            UniqueScreenKeys::RETRY_TITLE, UniqueScreenKeys::QUIT_TEXT})
    {
        EXPECT_FALSE(Text(id, "en").empty()) << std::hex << id;
        EXPECT_FALSE(Text(id, "ru").empty()) << std::hex << id;
    }
}

// The intro's subtitle and goal prompt are the same whatever the stage's game
// type, from the stage table or chosen for the run, so neither may name one
// game type nor the measure of one kind of goal (a time trial's time, a
// race's position).
TEST_F(HUDPackTest, TheIntrosFixedTextsFitEveryGameType)
{
    for (const char* language : {"en", "ru"})
    {
        std::vector<std::pair<std::u16string, std::string>> words;
        for (unsigned int type = 0; type < StateModeTypes::GAME_TYPE_COUNT; ++type)
        {
            const StateModeTypes::eGameType t = StateModeTypes::eGameType(type);
            words.emplace_back(Folded(StateModeTypes::GetGameTypeDisplayNameKey(t), language),
                               StateModeTypes::GetGameTypeName(t));
        }
        words.emplace_back(Folded(UniqueScreenKeys::UNIQUE_TIME_LABEL, language), "time label");
        words.emplace_back(Folded(UniqueScreenKeys::UNIQUE_POSITION_LABEL, language), "position label");
        for (const char* name : {"UNIQUE_SUBTITLE", "unique_target"})
        {
            const std::u16string text = Folded(KeNameHash(name), language);
            ASSERT_FALSE(text.empty()) << name << " in " << language;
            for (const auto& word : words)
            {
                ASSERT_FALSE(word.first.empty()) << word.second << " in " << language;
                EXPECT_EQ(std::u16string::npos, text.find(word.first))
                    << name << " in " << language << " names " << word.second;
            }
        }
    }
}

namespace
{
// A control's box on the 1280 by 720 canvas, for the race screen's top-level
// controls (their parent is the canvas), grown by extraHeight downward.
struct Box
{
    std::string m_name;
    float m_fX0, m_fY0, m_fX1, m_fY1;
};
Box BoxOf(const char* name, const KeUIControlBase& control, float extraHeight = 0.0f)
{
    const float x = control.m_localTransform.m_fPositionX, y = control.m_localTransform.m_fPositionY;
    return Box{name, x, y, x + control.m_rect.width, y + control.m_rect.height + extraHeight};
}
bool Overlap(const Box& a, const Box& b)
{
    return a.m_fX0 < b.m_fX1 && b.m_fX0 < a.m_fX1 && a.m_fY0 < b.m_fY1 && b.m_fY0 < a.m_fY1;
}
}  // namespace

// The car outline is read at a glance beside the race information: it must
// stand clear of the minimap wherever the race puts it (top centre, or the
// middle of either side with the icons option on), of every
// message stack at its full height, and of the race buttons.
TEST_F(HUDPackTest, TheDamageOutlineStandsClearOfTheMinimapTheMessagesAndTheButtons)
{
    HUDObjInfo info("info");
    HUDObjMinimap minimap("minimap");
    HUDObjDamage damage("damage");
    ASSERT_NE(nullptr, minimap.m_image);
    const KeUIControlBase* panel = damage.GetControl() ? damage.GetControl()->FindFirstDecendantByName("damage_panel")
                                                       : nullptr;
    ASSERT_NE(nullptr, panel);
    const Box outline = BoxOf("damage_panel", *panel);

    std::vector<Box> others;
    for (unsigned int pos = 0; pos < HUDObjInfo::POS_COUNT; ++pos)
    {
        const HUDMessageStack* stack = info.GetStack(HUDObjInfo::ePos(pos));
        ASSERT_NE(nullptr, stack);
        others.push_back(BoxOf(HUDObjInfo::k_STACK_NAMES[pos], *stack,
                               float(stack->GetMaxRows() - 1) * stack->GetStep()));
    }
    for (const auto& button : {std::make_pair("pause", info.m_pPauseButton.Get()),
                               std::make_pair("respot", info.m_pRespotButton.Get()),
                               std::make_pair("camera", info.m_pCameraButton.Get())})
    {
        ASSERT_NE(nullptr, button.second) << button.first;
        others.push_back(BoxOf(button.first, *button.second));
    }
    minimap.SetPositionTopCenter();
    others.push_back(BoxOf("the minimap at the top centre", *minimap.m_image));
    minimap.SetPositionOnSide(1);
    others.push_back(BoxOf("the minimap on the left", *minimap.m_image));
    minimap.SetPositionOnSide(0);
    others.push_back(BoxOf("the minimap on the right", *minimap.m_image));

    for (const Box& other : others)
        EXPECT_FALSE(Overlap(outline, other)) << "the damage outline (" << outline.m_fX0 << ", " << outline.m_fY0
                                              << ")-(" << outline.m_fX1 << ", " << outline.m_fY1 << ") covers "
                                              << other.m_name << " (" << other.m_fX0 << ", " << other.m_fY0
                                              << ")-(" << other.m_fX1 << ", " << other.m_fY1 << ")";
}

// The race buttons' labels say what each does in both languages: the
// respot button puts the car back on the road, and a label reading as the
// menus' way back would promise to leave the race.
TEST_F(HUDPackTest, TheRaceButtonsLabelsAreTheirOwn)
{
    HUDObjInfo info("info");
    const KeUIControlBase* buttons[] = {info.m_pPauseButton.Get(), info.m_pRespotButton.Get(),
                                        info.m_pCameraButton.Get()};
    for (const KeUIControlBase* button : buttons)
        ASSERT_NE(nullptr, button);
    for (const char* language : {"en", "ru"})
    {
        SCOPED_TRACE(language);
        const std::u16string back = Folded(KeNameHash("UI_BACK"), language);
        ASSERT_FALSE(back.empty());
        for (unsigned int i = 0; i < 3; ++i)
        {
            const std::u16string label = Folded(buttons[i]->m_uTextId, language);
            EXPECT_FALSE(label.empty()) << buttons[i]->m_name.GetText();
            EXPECT_NE(back, label) << buttons[i]->m_name.GetText() << " reads as the menus' Back";
            for (unsigned int j = 0; j < i; ++j)
                EXPECT_NE(Folded(buttons[j]->m_uTextId, language), label)
                    << buttons[i]->m_name.GetText() << " and " << buttons[j]->m_name.GetText();
        }
    }
}

namespace
{
// A control's box on the canvas through its own and every parent's transform
// (position, pivot and scale), as the scene draws it.
Box ScreenBox(const std::string& name, const KeUIControlBase& control)
{
    KeVector4 corners[2] = {KeVector4(0.0f, 0.0f, 0.0f, 1.0f),
                            KeVector4(control.m_rect.width, control.m_rect.height, 0.0f, 1.0f)};
    for (const KeUIControlBase* c = &control; c; c = c->GetParent())
        for (KeVector4& corner : corners)
            corner = c->m_localTransform.GetMatrix().Transform4(corner);
    return Box{name, std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
               std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
}
bool OnCanvas(const Box& box)
{
    return box.m_fX0 >= 0.0f && box.m_fY0 >= 0.0f && box.m_fX1 <= 1280.0f && box.m_fY1 <= 720.0f;
}
std::string Describe(const Box& box)
{
    return box.m_name + " (" + std::to_string(box.m_fX0) + ", " + std::to_string(box.m_fY0) + ")-(" +
           std::to_string(box.m_fX1) + ", " + std::to_string(box.m_fY1) + ")";
}
// Shown within its object's tree (the object itself shows and hides as the
// race's modes ask).
bool Shown(const KeUIControlBase* control)
{
    for (; control && control->GetParent(); control = control->GetParent())
        if (!control->m_uVisible)
            return false;
    return true;
}

// The button sizes the options and screens give: the smallest on a large
// screen (or one of unknown size) to the cap on a phone.
struct ButtonSize
{
    const char* m_pScreen;
    float m_fInches, m_fSizePercent;
};
const ButtonSize k_BUTTON_SIZES[] = {
    {"a screen of unknown size", HUDObjControlsButtons::k_UNKNOWN_WIDTH_INCHES, 0.0f},
    {"a screen of unknown size", HUDObjControlsButtons::k_UNKNOWN_WIDTH_INCHES, 100.0f},
    {"a 9.7 in tablet", 7.76f, 0.0f},
    {"a 9.7 in tablet", 7.76f, 50.0f},
    {"a 9.7 in tablet", 7.76f, 100.0f},
    {"a 4 in phone", 3.49f, 0.0f},
    {"a 4 in phone", 3.49f, 50.0f},
    {"a 4 in phone", 3.49f, 100.0f},
};

// The driving buttons as the race shows them for the options (sides swapped
// or not, an arrangement) at a button size: each button that shows, and the
// turbo button (the race shows it while the car has turbos) also at the
// height of its pulse. Init places the anchors for the options on a screen
// of unknown size; the scale a screen of the case's size gives is then set
// on both, as Init would set it there.
std::vector<Box> DrivingButtons(HUDObjControls& controls, unsigned int swapped, unsigned int arrangement,
                                const ButtonSize& size)
{
    GameSaveDataOptions& options = *g_pGameSaveDataManager->GetSaveData()->GetOptions();
    options.m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP] = swapped;
    options.m_uControlScheme = arrangement;
    options.m_fButtonSize = size.m_fSizePercent;
    HUDObjControlsButtons& b = controls.m_buttons;
    b.Init(controls.GetControl());
    const float scale = HUDObjControlsButtons::GetScale(size.m_fInches, size.m_fSizePercent);
    for (KeUIControlBase* anchor : {b.m_anchorLeft.Get(), b.m_anchorRight.Get()})
    {
        anchor->m_localTransform.m_fScaleX = anchor->m_localTransform.m_fScaleY = scale;
        anchor->m_localTransform.m_uDirty = 1;
    }
    std::vector<Box> boxes;
    for (const auto& button : {std::make_pair("steerleft", b.m_steerLeft.Get()),
                               std::make_pair("steerright", b.m_steerRight.Get()),
                               std::make_pair("accel", b.m_accel.Get()), std::make_pair("brake", b.m_brake.Get()),
                               std::make_pair("hbrake", b.m_handBrake.Get()),
                               std::make_pair("button_use", b.m_use.Get())})
        if (Shown(button.second))
            boxes.push_back(ScreenBox(button.first, *button.second));
    KeUITransform& use = b.m_use->m_localTransform;
    use.m_fScaleX = use.m_fScaleY = HUDObjControls::GetPulseScale(0.5f);
    use.m_uDirty = 1;
    boxes.push_back(ScreenBox("button_use at the height of its pulse", *b.m_use));
    use.m_fScaleX = use.m_fScaleY = 1.0f;
    use.m_uDirty = 1;
    return boxes;
}

std::string Case(unsigned int swapped, unsigned int arrangement, const ButtonSize& size)
{
    return std::string(swapped ? "sides swapped" : "sides as laid out") + ", arrangement " +
           std::to_string(arrangement) + ", " + size.m_pScreen + " at size " +
           std::to_string(int(size.m_fSizePercent)) + " (scale " +
           std::to_string(HUDObjControlsButtons::GetScale(size.m_fInches, size.m_fSizePercent)) + ")";
}

// The speed, gear, rev dial and distance, and the race buttons, as boxes.
std::vector<Box> Readouts(const HUDObjInfo& info)
{
    std::vector<Box> readouts;
    for (const char* name : {"speed", "gear", "dial", "distance"})
    {
        const KeUIControlBase* control = info.GetControl()->FindFirstDecendantByName(name);
        EXPECT_NE(nullptr, control) << name;
        if (control)
            readouts.push_back(ScreenBox(name, *control));
    }
    for (const auto& button : {std::make_pair("pause", info.m_pPauseButton.Get()),
                               std::make_pair("respot", info.m_pRespotButton.Get()),
                               std::make_pair("camera", info.m_pCameraButton.Get())})
    {
        EXPECT_NE(nullptr, button.second) << button.first;
        if (button.second)
            readouts.push_back(ScreenBox(button.first, *button.second));
    }
    return readouts;
}
}  // namespace

// The speed, gear, rev dial and distance are read while the thumbs rest on
// the driving buttons, so no driving button may cover them, nor the race
// buttons, at any button size the options and screens give, on either side,
// in any arrangement; the turbo button neither, even at the height of its
// pulse. Every button stays whole on the screen (swapped, the right side's
// buttons grow from x 160 toward the left edge), and the driving buttons
// stand apart from one another at rest.
TEST_F(HUDPackTest, TheRaceReadoutsStandClearOfTheDrivingButtonsAtEveryButtonSize)
{
    GameSaveDataManager::Open();
    g_pGameSaveDataManager->ResetSaveData();
    HUDObjInfo info("info");
    HUDObjControls controls("controls");
    ASSERT_NE(nullptr, info.GetControl());
    ASSERT_NE(nullptr, controls.GetControl());
    const HUDObjControlsButtons& b = controls.m_buttons;
    for (const KeCoreRefPtr<KeUIControlBase>* c : {&b.m_steerLeft, &b.m_steerRight, &b.m_accel, &b.m_brake,
                                                   &b.m_handBrake, &b.m_use, &b.m_anchorLeft, &b.m_anchorRight})
        ASSERT_NE(nullptr, c->Get());
    const std::vector<Box> readouts = Readouts(info);

    for (unsigned int swapped = 0; swapped < 2; ++swapped)
        for (unsigned int arrangement = 0; arrangement < 4; ++arrangement)
            for (const ButtonSize& size : k_BUTTON_SIZES)
            {
                SCOPED_TRACE(Case(swapped, arrangement, size));
                const std::vector<Box> buttons = DrivingButtons(controls, swapped, arrangement, size);
                for (size_t i = 0; i < buttons.size(); ++i)
                {
                    const Box& button = buttons[i];
                    EXPECT_TRUE(OnCanvas(button)) << Describe(button) << " leaves the screen";
                    for (const Box& readout : readouts)
                        EXPECT_FALSE(Overlap(button, readout)) << Describe(button) << " covers " << Describe(readout);
                    // The last box is the turbo button swollen by its pulse.
                    for (size_t j = 0; j < i && i + 1 < buttons.size(); ++j)
                        EXPECT_FALSE(Overlap(button, buttons[j])) << Describe(button) << " covers "
                                                                  << Describe(buttons[j]);
                }
            }
    GameSaveDataManager::Close();
}

// The race moves the minimap from the top centre to the middle of a side
// with the icons option on: the left one with the sides as laid out, the
// right one with them swapped. Wherever it is, it covers neither the
// readouts nor the race buttons, nor the driving buttons of that side
// setting at any size, nor the announcements, drift rows and corner icons at
// their full height (with the option off, the cameras that do not call the
// corners themselves still show the icons beside the map at the top centre).
TEST_F(HUDPackTest, TheMinimapStandsClearOfTheReadoutsTheButtonsAndTheMessagesInEachOfItsPlaces)
{
    GameSaveDataManager::Open();
    g_pGameSaveDataManager->ResetSaveData();
    HUDObjInfo info("info");
    HUDObjControls controls("controls");
    HUDObjMinimap minimap("minimap");
    ASSERT_NE(nullptr, info.GetControl());
    ASSERT_NE(nullptr, controls.GetControl());
    ASSERT_NE(nullptr, minimap.m_image);
    for (const KeCoreRefPtr<KeUIControlBase>* c : {&controls.m_buttons.m_use, &controls.m_buttons.m_anchorLeft,
                                                   &controls.m_buttons.m_anchorRight})
        ASSERT_NE(nullptr, c->Get());
    const std::vector<Box> readouts = Readouts(info);
    auto stackBox = [&info](HUDObjInfo::ePos pos) {
        const HUDMessageStack* stack = info.GetStack(pos);
        EXPECT_NE(nullptr, stack) << HUDObjInfo::k_STACK_NAMES[pos];
        return stack ? BoxOf(HUDObjInfo::k_STACK_NAMES[pos], *stack,
                             float(stack->GetMaxRows() - 1) * stack->GetStep())
                     : Box{"", 0.0f, 0.0f, 0.0f, 0.0f};
    };

    const struct
    {
        const char* m_pPlace;
        int m_iSide;                     // SetPositionOnSide's argument, -1 for the top centre
        std::vector<unsigned int> m_swapped;  // the side settings that put it there
    } k_PLACES[] = {{"the top centre", -1, {0u, 1u}}, {"the left side", 1, {0u}}, {"the right side", 0, {1u}}};
    for (const auto& place : k_PLACES)
    {
        SCOPED_TRACE(place.m_pPlace);
        if (place.m_iSide < 0)
            minimap.SetPositionTopCenter();
        else
            minimap.SetPositionOnSide(unsigned(place.m_iSide));
        const Box map = ScreenBox(std::string("the minimap at ") + place.m_pPlace, *minimap.m_image);
        EXPECT_TRUE(OnCanvas(map)) << Describe(map);

        std::vector<Box> others = readouts;
        others.push_back(stackBox(HUDObjInfo::POS_CENTRE));
        others.push_back(stackBox(HUDObjInfo::POS_DRIFT));
        others.push_back(stackBox(HUDObjInfo::POS_CORNERS));
        for (const Box& other : others)
            EXPECT_FALSE(Overlap(map, other)) << Describe(map) << " covers " << Describe(other);

        for (const unsigned int swapped : place.m_swapped)
            for (unsigned int arrangement = 0; arrangement < 4; ++arrangement)
                for (const ButtonSize& size : k_BUTTON_SIZES)
                    for (const Box& button : DrivingButtons(controls, swapped, arrangement, size))
                        EXPECT_FALSE(Overlap(map, button))
                            << Describe(map) << " covers " << Describe(button) << ", " << Case(swapped, arrangement, size);
    }
    GameSaveDataManager::Close();
}

// The turbo button, with the picture that wears the turbo level's colour,
// shows only while the car has turbos: every other race would carry it over
// the road and the readouts beside it.
TEST_F(HUDPackTest, TheTurboButtonAndItsColourShowOnlyWithTurbos)
{
    HUDSubject subject;
    HUDObjControls controls("controls");
    controls.m_pSubject = &subject;
    controls.SetTargetAlpha(1.0f, 1);
    controls.OnRestart();
    const KeUIControlBase* parts[] = {controls.m_buttons.m_use.Get(), controls.m_buttons.m_useColour.Get()};
    auto shown = [](const KeUIControlBase* control) {
        for (; control; control = control->GetParent())
            if (!control->m_uVisible)
                return false;
        return true;
    };
    for (const unsigned int count : {0u, 2u, 0u})
    {
        SCOPED_TRACE(count);
        subject.m_uTurboCount = count;
        controls.Update(1.0f / 60.0f);
        for (const KeUIControlBase* part : parts)
        {
            ASSERT_NE(nullptr, part);
            EXPECT_EQ(count != 0, shown(part)) << part->m_name.GetText();
        }
    }
}
