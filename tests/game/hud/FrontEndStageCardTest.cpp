/*
 * Drives a stage card over a small hand-made layout and checks the ids built from its number, the
 * texts and icons a stage gives it, and how many frames it draws before it disables itself. The
 * fixture registers the layout and texts, opens the scene manager and installs the link before a
 * test makes its card. SetupStage then fills the card, and the results are read back through the
 * UI manager's strings and the layout's controls. Frame adds a scene manager render, because the
 * map is drawn in its callbacks and the card's fade and countdown depend on that.
 */
#include "game/hud/FrontEndStageCard.h"

#include "engine/scene/KeSceneManager.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/hud/GlobalUI.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/InternalTrackGenNode.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Game types' names and descriptions by the string-table ids the card reads.
class CardLink : public GlobalUILink
{
public:
    // The icon id carries the type, so a check can tell which type was asked for: type 8 gives
    // 0x108.
    unsigned int GetGameTypeIcon(unsigned int type) override { return 0x100u + type; }
    // Type 13 has a name and description of its own; other types share the time trial texts.
    unsigned int GetGameTypeNameId(unsigned int type) override { return type == 13 ? KeNameHash("TUTORIAL_NAME") : KeNameHash("TT_NAME"); }
    unsigned int GetGameTypeDescriptionId(unsigned int type) override
    {
        return type == 13 ? KeNameHash("TUTORIAL_DESC") : KeNameHash("TT_DESC");
    }
};

// Cards over a small "stage_card" layout and the overlay's shared keys, with
// the scene manager open (no renderer: the windows call their callbacks back
// when the scene manager draws).
class FrontEndStageCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalUITestContent content;
        GlobalUITestContent::Node card = GlobalUITestContent::MakeNode("stagecardroot", "canvas", 0, 0, 512, 512);
        GlobalUITestContent::Node unlocked = GlobalUITestContent::MakeNode("unlocked", "text");
        for (const char* name : {"stagename", "stagetype", "stagedistance"})
            unlocked.m_children.push_back(GlobalUITestContent::MakeNode(name, "text"));
        for (const char* name : {"stagedistanceicon", "weather", "gametype", "map"})
        {
            GlobalUITestContent::Node image = GlobalUITestContent::MakeNode(name, "image");
            // The distance icon gets a texture in the layout because a card swaps it for a
            // position icon on some stages and must be able to put it back.
            if (std::string(name) == "stagedistanceicon")
                image.m_texture = "ICON_DISTANCE";
            unlocked.m_children.push_back(image);
        }
        card.m_children.push_back(unlocked);
        GlobalUITestContent::Node locked = GlobalUITestContent::MakeNode("locked", "text");
        locked.m_children.push_back(GlobalUITestContent::MakeNode("stagename2", "text"));
        card.m_children.push_back(locked);
        content.AddLayout("stage_card", card);
        // Six decimals make the unit conversion itself visible in the text, so a wrong factor
        // can't hide behind rounding.
        content.AddString("STAGE_LENGTH_FORMAT", "%.6f %s");
        content.AddString("UNIT_KM", "km");
        content.AddString("UNIT_MILES", "mi");
        content.AddString("TT_NAME", "Time trial");
        content.AddString("TT_DESC", "Beat the clock");
        content.AddString("TUTORIAL_NAME", "Tutorial");
        content.AddString("TUTORIAL_DESC", "Learn to drive");
        m_pack = content.Register();
        KeSceneManager::Open();
        GlobalUI::ms_pLink = &m_link;
        // The units setting is shared by the whole process, so its old value is kept for TearDown.
        // With 0 the distances come out in miles.
        m_metric = GameSaveDataServices::Get().m_uAppUnits;
        GameSaveDataServices::Get().m_uAppUnits = 0;
        const unsigned short empty[1] = {0};
        // These shared keys belong to the overlay, not to the card, so the fixture registers them,
        // empty, before a card writes to them.
        for (const char* key : {"STAGE_TITLE", "GAME_TYPE_NAME", "GAME_TYPE_DESCRIPTION"})
            g_pKeUIManager->AddDynamicString(KeNameHash(key), empty);
    }
    void TearDown() override
    {
        // The card goes first, while the strings, the link and the scene manager it works with
        // still exist.
        m_card.reset();
        for (const char* key : {"STAGE_TITLE", "GAME_TYPE_NAME", "GAME_TYPE_DESCRIPTION"})
            g_pKeUIManager->RemoveDynamicString(KeNameHash(key));
        GameSaveDataServices::Get().m_uAppUnits = m_metric;
        GlobalUI::ms_pLink = nullptr;
        KeSceneManager::Close();
    }
    FrontEndStageCard& MakeCard(unsigned int number = 5)
    {
        // The new card is built before the assignment destroys the old one, so both exist for a
        // moment. References and control pointers taken from the old card end here and must be
        // fetched again.
        m_card = std::make_unique<FrontEndStageCard>(number);
        return *m_card;
    }
    static TrackDatabase::Stage Stage(unsigned int type, float length = 10000.0f)
    {
        TrackDatabase::Stage stage;
        stage.m_gameType = type;
        stage.m_seed = 7;
        stage.SetLength(length, 0);
        return stage;
    }
    std::string Text(unsigned int id) { return GlobalUITestContent::Narrow(g_pKeUIManager->GetString(id)); }
    KeUIControlBase* Control(FrontEndStageCardUI::eControl control) { return m_card->GetCardUI().GetControl(control); }
    // Updates the card and waits for its map's preview thread.
    void UpdateWaitingForTheMap()
    {
        // This update lets the map start its preview. Waiting for the thread afterwards keeps the
        // frame counts independent of how fast it runs; without a node there is nothing to wait
        // for.
        m_card->Update(1.0f / 60.0f);
        if (InternalTrackGenNode* node = m_card->GetCardUI().GetMap().GetNode())
            node->WaitForGenerateThread();
    }
    void Frame(float dt = 1.0f / 60.0f)
    {
        // The card updates before the scene manager renders, so what a render finishes, such as
        // the map's picture, is noticed by the card in the next frame.
        m_card->Update(dt);
        g_pKeSceneManager->Update(dt);
        g_pKeSceneManager->Render();
    }

    // Members are destroyed in reverse order, so the managers, declared first, outlast the pack,
    // the link and the card.
    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    CardLink m_link;
    std::unique_ptr<FrontEndStageCard> m_card;
    unsigned int m_metric = 0;
};
}  // namespace

TEST_F(FrontEndStageCardTest, TheCardsKeysAreMadeFromItsNumber)
{
    FrontEndStageCard& card = MakeCard(5);
    FrontEndStageCardUI& ui = card.GetCardUI();
    EXPECT_EQ(KeNameHash("STAGE_NAME_5"), ui.GetNameStringId());
    EXPECT_EQ(KeNameHash("STAGE_TYPE_5"), ui.GetTypeStringId());
    EXPECT_EQ(KeNameHash("STAGE_DISTANCE_5"), ui.GetDistanceStringId());
    EXPECT_EQ(KeNameHash("STAGE_CARD_5"), ui.GetMapTextureId());
    EXPECT_EQ(KeNameHash("STAGE_WEATHER_5"), ui.GetWeatherTextureId());
    // The map control must name the same texture id the card reports, or the layout would not show
    // the card's picture. The second name control reads the same string id as the name, so one
    // text serves both.
    EXPECT_EQ(KeNameHash("STAGE_CARD_5"), Control(FrontEndStageCardUI::CONTROL_MAP)->m_uTextureHash);
    EXPECT_EQ(KeNameHash("STAGE_NAME_5"), Control(FrontEndStageCardUI::CONTROL_STAGE_NAME2)->m_uTextId);
    ASSERT_NE(nullptr, card.GetTexture());
    EXPECT_EQ(KeStringT<char>("stage_card"), card.GetTexture()->m_secondName);
}

TEST_F(FrontEndStageCardTest, TheDistanceOrTargetPositionAndItsIconFollowTheStage)
{
    // One card goes through the rows in order, so a row also shows that nothing is left over from
    // the row before it.
    MakeCard();
    const unsigned int distanceIcon = KeNameHash("ICON_DISTANCE");
    const struct
    {
        unsigned int type;
        const char* distance;
        unsigned int icon;
    } k_CASES[] = {
        {1, "6.213712 mi", distanceIcon},  // 10 000 m x 0.6213712 x 0.001 in miles
        {8, "3rd", FrontEndStageCardUI::GetPositionIcon()},
        {1, "6.213712 mi", distanceIcon},  // back from a race: the distance icon again
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.type);
        m_card->SetupStage(Stage(c.type), 0);
        EXPECT_EQ(c.distance, Text(m_card->GetCardUI().GetDistanceStringId()));
        EXPECT_EQ(c.icon, Control(FrontEndStageCardUI::CONTROL_STAGE_DISTANCE_ICON)->m_uTextureHash);
        EXPECT_EQ(0x100u + c.type, Control(FrontEndStageCardUI::CONTROL_GAME_TYPE)->m_uTextureHash);
    }
}

TEST_F(FrontEndStageCardTest, ATutorialStageIsNamedByItsTypeAndALockedCardKeepsItsTexts)
{
    // For type 13 the texts move up one place: the type's name becomes the stage name and the
    // title, its description takes the place of the type's name, and the description key ends up
    // empty.
    MakeCard();
    const FrontEndStageCardUI& ui = m_card->GetCardUI();
    const struct
    {
        unsigned int type;
        const char *name, *typeText, *title, *typeName, *typeDescription;
    } k_CASES[] = {
        {1, "", "Time trial", "", "Time trial", "Beat the clock"},
        {13, "Tutorial", "Learn to drive", "Tutorial", "Learn to drive", ""},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.type);
        // Cleared in each round, so a title found after SetupStage was written by that call and
        // not by an earlier row.
        g_pKeUIManager->SetDynamicString(KeNameHash("STAGE_TITLE"), "");
        TrackDatabase::Stage stage = Stage(c.type);
        m_card->SetupStage(stage, 0);
        // An ordinary stage shows its own display name, so the expected text is read from the
        // stage and the row's empty name is not used. The tutorial shows the name from the table
        // instead.
        if (c.type != 13)
            EXPECT_EQ(GlobalUITestContent::Narrow(stage.m_displayName), Text(ui.GetNameStringId()));
        else
            EXPECT_EQ(c.name, Text(ui.GetNameStringId()));
        EXPECT_EQ(c.typeText, Text(ui.GetTypeStringId()));
        EXPECT_EQ(c.title, Text(KeNameHash("STAGE_TITLE")));
        EXPECT_EQ(c.typeName, Text(KeNameHash("GAME_TYPE_NAME")));
        EXPECT_EQ(c.typeDescription, Text(KeNameHash("GAME_TYPE_DESCRIPTION")));
    }
    // Locking swaps the visible face and leaves the strings alone, so the texts are still those of
    // the last row, the tutorial.
    m_card->SetupLocked();
    EXPECT_EQ("Tutorial", Text(ui.GetNameStringId()));
    EXPECT_EQ("Learn to drive", Text(ui.GetTypeStringId()));
    EXPECT_EQ(1u, Control(FrontEndStageCardUI::CONTROL_LOCKED)->m_uVisible);
    EXPECT_EQ(0u, Control(FrontEndStageCardUI::CONTROL_UNLOCKED)->m_uVisible);
}

TEST_F(FrontEndStageCardTest, TheMapFadesInOnceDrawnAndTheCardThenDrawsSixFrames)
{
    // Frames of a tenth of a second once the preview is ready. The card draws
    // before its map in a frame, so the first frame finds the map still on
    // its way; a faded map takes two more frames at 4 a second; then five
    // counted frames and the one that finds 0.
    const struct
    {
        unsigned int flags;
        float alphaAfterSecondFrame;
        unsigned int frames;
    } k_CASES[] = {{0, 0.4f, 9}, {FrontEndStageCardUI::k_FLAG_MAP_AT_ONCE, 1.0f, 7}};
    // With the fade, frame 1 draws the map, frames 2 and 3 bring the alpha to 0.4 and 0.8, and
    // frames 4 to 9 are the six at full alpha. At once, frame 1 draws the map and frames 2 to 7
    // are the six.
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.flags);
        MakeCard();
        KeUIControlBase* map = Control(FrontEndStageCardUI::CONTROL_MAP);
        m_card->SetupStage(Stage(1, 2000.0f), c.flags);
        // SetupStage sets the starting alpha itself, before an update has run.
        EXPECT_EQ(c.flags ? 1.0f : 0.0f, map->m_colour.c[3]);
        // The preview is finished before counting starts, so the frame totals don't include a
        // varying wait for the thread.
        UpdateWaitingForTheMap();
        unsigned int frames = 0;
        // The bound ends the loop if the card never disables itself; the count of 100 then fails
        // the check below.
        while (m_card->GetEnabled() && frames < 100)
        {
            Frame(0.1f);
            ++frames;
            if (frames == 1)
            {
                EXPECT_EQ(nullptr, m_card->GetCardUI().GetMap().GetNode()) << "drawn and let go";
            }
            if (frames == 2)
            {
                EXPECT_NEAR(c.alphaAfterSecondFrame, map->m_colour.c[3], 1e-5f);
            }
        }
        EXPECT_EQ(c.frames, frames);
        // The last fade step would go from 0.8 to 1.2, so this also checks that the alpha stops at
        // exactly 1.
        EXPECT_EQ(1.0f, map->m_colour.c[3]);
    }
}
