// The carousel of stage cards over headless GL (unthreaded: this thread
// stands in for the render thread) with the game's shaders and the front
// end's pack, whose carousel model the view instances.
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/frontend/FrontEndCarosel.h"
#include "game/hud/FrontEndStageCard.h"
#include "game/track/InternalTrackGenNode.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const k_PACKS[] = {"data/shaders/gameshaders.res", "data/database/frontend.res"};
constexpr float k_DEG = 0.017453292f;
constexpr float k_DT = 1.0f / 60.0f;

// Logs the carousel's calls as "select N forced refresh" and "tap".
class RecordingListener : public FrontEndCarosel::Listener
{
public:
    // Both flags are written as numbers after the card, so InitCamera(3) logs "select 3 1 1" and a
    // drag over card 2 logs "select 2 0 1".
    void OnSelectStage(unsigned int stage, unsigned int forced, unsigned int refreshWorld) override
    {
        m_log.push_back("select " + std::to_string(stage) + " " + std::to_string(forced) + " " +
                        std::to_string(refreshWorld));
    }
    void OnTapStage() override { m_log.push_back("tap"); }
    std::vector<std::string> m_log;
};

// The front end's test world (rally 0 "pines" given `stages` stages) with the
// renderer and the packs the carousel draws from.
class FrontEndCaroselTest : public FrontEndTest
{
protected:
    // The renderer, the model manager and the compiled resources are up before the first pack is
    // asked for. Each pack is then waited for and its render work flushed, so a carousel made by a
    // test can find its model at once.
    void SetUp() override
    {
        FrontEndTest::SetUp();
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 8u << 20, 320, 180);
        ASSERT_TRUE(m_scope->ok());
        KeModelManager::Open();
        keracinggame_RegisterCompiledResources();
        for (const char* pack : k_PACKS)
        {
            // Comparing pointers is enough here, since pack is a copy of an entry of k_PACKS
            // itself. TearDown uses the same test, so it unloads exactly the packs that were
            // requested.
            if (!m_bWithModel && pack == k_PACKS[1])
                continue;
            g_pKeResourceManager->LoadResource(KeStringT<char>(pack));
            g_pKeResourceManager->WaitForAllResourcesToLoad();
            g_pRenderManager->Flush();
        }
    }
    void TearDown() override
    {
        // Queued tasks name the carousel: its owner flushes before it goes.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        m_carosel.reset();
        // TearDown also runs when the assert in SetUp has failed. The model manager was not opened
        // then and no pack was loaded, so this part is skipped.
        if (m_scope && m_scope->ok())
        {
            g_pRenderManager->Flush();
            for (const char* pack : k_PACKS)
            {
                if (m_bWithModel || pack != k_PACKS[1])
                    g_pKeResourceManager->UnloadResource(KeStringT<char>(pack));
            }
            // The loop runs until no resource message is left, so none is still waiting when the
            // compiled resources and the model manager go.
            while (g_pKeResourceManager->GetMessageCount() != 0)
                g_pKeResourceManager->Update();
            g_pRenderManager->Flush();
            keracinggame_UnRegisterCompiledResources();
            KeModelManager::Close();
            g_pRenderManager->Flush();
        }
        m_scope.reset();
        // HoldTouch leaves its touch in the UI manager's list, which is not part of the carousel
        // and so is emptied separately.
        if (g_pKeUIManager)
            g_pKeUIManager->m_touches.RemoveAll();
        FrontEndTest::TearDown();
    }

    // Rally 0 with this many stages (copies of its first, numbered on).
    static void GiveRallyStages(unsigned int stages)
    {
        // This edits the shared track database in place. The first stage is copied by value
        // because SetCount(0) empties the array it comes from. The rally needs at least one stage
        // on entry, so a call with 0 could not be followed by another. With 3 the ids are 1000,
        // 1001 and 1002.
        TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRallyForEdit(0);
        const TrackDatabase::Stage first = rally.m_stages[0];
        rally.m_stages.SetCount(0);
        for (unsigned int i = 0; i < stages; ++i)
        {
            TrackDatabase::Stage stage = first;
            stage.m_stageId = 1000 + i;
            rally.m_stages.Add(stage);
        }
    }
    // Replaces the fixture's carousel and flushes the render work queued by Create, so a test
    // starts with nothing pending. The listener is attached by address and must outlive the
    // carousel.
    FrontEndCarosel& MakeCarosel()
    {
        m_carosel = std::make_unique<FrontEndCarosel>();
        m_carosel->Create(1024, 512);
        m_carosel->SetListener(&m_listener);
        g_pRenderManager->Flush();
        return *m_carosel;
    }
    // One held touch that moved dx (of the screen's width) since its last report.
    static void HoldTouch(float dx)
    {
        // The list is replaced, so repeated calls leave one touch instead of piling them up. The
        // touch stays until it is removed, and another Update without a new call would find the
        // same movement again.
        g_pKeUIManager->m_touches.RemoveAll();
        KeUITouch touch;
        touch.m_uType = KeUITouch::eType_Held;
        touch.m_fPrevX = 0.5f;
        touch.m_fX = 0.5f + dx;
        g_pKeUIManager->m_touches.Add(touch);
    }
    // Brings an angle into 0 up to but not including 360, so headings can be compared whatever
    // turn they are on: -10 becomes 350. The order of the loops matters: a tiny negative angle can
    // round to exactly 360 in the first, and the second then takes it to 0.
    static float Degrees(float radians)
    {
        float d = radians / k_DEG;
        while (d < 0.0f)
            d += 360.0f;
        while (d >= 360.0f)
            d -= 360.0f;
        return d;
    }
    float EyeDistance() const
    {
        // Row 3 of the transform holds the position. Its length is the distance to the ring
        // because the ring's centre is the origin.
        const KeVector4& eye = m_carosel->GetCamera()->GetLocalTransform().r[3];
        return eye.Length3();
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    std::unique_ptr<FrontEndCarosel> m_carosel;
    // Members are destroyed in reverse order, so the listener would go before the carousel that
    // points to it. TearDown avoids this by resetting the carousel first.
    RecordingListener m_listener;
    // 0: the front end's pack is not loaded, as when it is broken.
    bool m_bWithModel = true;
};

class FrontEndCaroselWithoutModelTest : public FrontEndCaroselTest
{
protected:
    void SetUp() override
    {
        // The flag has to be cleared before the base SetUp runs, because that is where the packs
        // are chosen.
        m_bWithModel = false;
        FrontEndCaroselTest::SetUp();
    }
};

TEST_F(FrontEndCaroselTest, EachCardOwnsTheSixtyDegreesCentredOnItsHeading)
{
    // The card is the heading plus 30 degrees, wrapped into one turn and divided by 60. So 30
    // gives 60 / 60 = card 1, -30.1 wraps to 359.9 and gives card 5, and 689 becomes 719, then
    // 359, also card 5.
    const struct
    {
        float degrees;
        unsigned int card;
    } cases[] = {{0.0f, 0}, {29.9f, 0}, {30.0f, 1}, {89.9f, 1}, {90.0f, 2}, {180.0f, 3}, {-180.0f, 3},
                 {269.9f, 4}, {270.0f, 5}, {329.9f, 5}, {330.1f, 0}, {-29.9f, 0}, {-30.1f, 5}, {689.0f, 5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(c.card, FrontEndCarosel::CardFromHeading(c.degrees * k_DEG));
    }
    // A shifted heading of exactly a whole turn is left in place by the
    // wrapping: its six steps still name the last card, never a seventh.
    EXPECT_EQ(5u, FrontEndCarosel::CardFromHeading(6.2831853f - 0.5235988f));
}

TEST_F(FrontEndCaroselTest, InitCameraStandsInFrontOfTheCardAtTheFitDistanceAndReportsForced)
{
    FrontEndCarosel& carosel = MakeCarosel();
    const float r = carosel.GetRingRadius();
    ASSERT_GT(r, 1.0f) << "the pack's ring: apothem 1, corners further out";
    const float fit = 1.04f * r / std::tan(26.0f * k_DEG);
    for (unsigned int stage = 0; stage < 6; ++stage)
    {
        SCOPED_TRACE(stage);
        // Clearing the log for each stage lets the whole log be compared, which also catches a
        // second report from one call.
        m_listener.m_log.clear();
        carosel.InitCamera(stage);
        EXPECT_NEAR(float(stage) * 60.0f, Degrees(carosel.GetHeading()), 1e-3f);
        EXPECT_NEAR(fit, EyeDistance(), 1e-4f);
        EXPECT_EQ(std::vector<std::string>{"select " + std::to_string(stage) + " 1 1"}, m_listener.m_log);
    }
    const KeSceneNodeCamera::Data& data = carosel.GetCamera()->GetData();
    // In numbers: tan(52 degrees) is about 1.28, halved by the aspect it is 0.64, and the
    // arctangent of that is about 0.569 rad or 32.6 degrees.
    EXPECT_NEAR(std::atan(std::tan(52.0f * k_DEG) / 2.0f), data.m_fFov, 1e-5f) << "aspect 2 from 1024 x 512";
    EXPECT_FLOAT_EQ(0.1f, data.m_fNear);
    EXPECT_FLOAT_EQ(100.0f, data.m_fFar);
}

TEST_F(FrontEndCaroselTest, ADragSelectsEveryFrameUnforcedAndStopsAtTheRallysLastCard)
{
    GiveRallyStages(3);
    FrontEndCarosel& carosel = MakeCarosel();
    // The carousel learns its rally here, and that rally's stage count limits which cards can be
    // selected.
    carosel.GenerateTextures(0);
    carosel.InitCamera(0);
    m_listener.m_log.clear();
    carosel.StartTouch();
    // Dragging left raises the heading; 0.02 of the width x 5 = 0.1 rad a frame.
    std::vector<unsigned int> selected;
    // Thirty frames reach 3 rad, about 172 degrees. From 2.7 rad (154.7 degrees) on, the heading
    // lies in card 3's sixty degrees, so the last frames show the limit at work: the heading goes
    // on while the selection stays at card 2.
    for (int frame = 0; frame < 30; ++frame)
    {
        HoldTouch(-0.02f);
        carosel.Update(k_DT);
        ASSERT_EQ(size_t(frame + 1), m_listener.m_log.size()) << "one report a frame, changed or not";
        EXPECT_EQ(" 0 1", m_listener.m_log.back().substr(m_listener.m_log.back().size() - 4));
        // Character 7 is the digit after "select ", which works because card numbers have one
        // digit.
        selected.push_back(unsigned(m_listener.m_log.back()[7] - '0'));
    }
    EXPECT_NEAR(Degrees(0.1f * 30.0f), Degrees(carosel.GetHeading()), 1e-2f) << "the heading follows the finger";
    for (unsigned int card : selected)
        EXPECT_LE(card, 2u) << "a three-stage rally has no card past 2";
    EXPECT_EQ(2u, selected.back());
    EXPECT_NEAR(120.0f * k_DEG, carosel.GetTargetAngle(), 1e-5f);

    // Released far round the ring, the camera turns back to the last card.
    g_pKeUIManager->m_touches.RemoveAll();
    carosel.StopTouch();
    EXPECT_EQ("select 2 0 1", m_listener.m_log.back()) << "a drag is no tap";
    // At 3 degrees a frame the way back of about 52 degrees takes some 18 frames. The other frames
    // of these four seconds show that the camera then stays put.
    for (int frame = 0; frame < 240; ++frame)
        carosel.Update(k_DT);
    EXPECT_NEAR(120.0f, Degrees(carosel.GetHeading()), 1e-3f);
}

TEST_F(FrontEndCaroselTest, ReleasedAt350DegreesItTurnsForwardHalfATurnASecondAndStopsExactly)
{
    GiveRallyStages(6);
    FrontEndCarosel& carosel = MakeCarosel();
    carosel.GenerateTextures(0);
    carosel.InitCamera(0);
    carosel.StartTouch();
    // 10 degrees to the right in one frame: heading 350, still card 0.
    HoldTouch(10.0f * k_DEG / 5.0f);
    carosel.Update(k_DT);
    g_pKeUIManager->m_touches.RemoveAll();
    carosel.StopTouch();
    ASSERT_NEAR(350.0f, Degrees(carosel.GetHeading()), 1e-2f);
    ASSERT_FLOAT_EQ(0.0f, carosel.GetTargetAngle());
    // pi rad/s at 1/60 s: 3 degrees a frame, forward through 360.
    const float expected[] = {353.0f, 356.0f, 359.0f, 0.0f, 0.0f};
    // From 359 a full step would lead to 362, so the fourth frame is cut short at the card and the
    // fifth stays there.
    for (float degrees : expected)
    {
        carosel.Update(k_DT);
        EXPECT_NEAR(degrees, Degrees(carosel.GetHeading()), 2e-2f);
    }
    // Degrees turns 360 into 0 and would hide a heading left a whole turn too high, so the raw
    // value is checked as well.
    EXPECT_FLOAT_EQ(0.0f, carosel.GetHeading()) << "it stops on the card, not past it";
}

TEST_F(FrontEndCaroselTest, OnlyAPressWithoutAnyMovementIsATap)
{
    FrontEndCarosel& carosel = MakeCarosel();
    // "moved and back" ends where it began, so comparing start and end positions would wrongly
    // find a tap; movement in a single frame is enough to rule one out.
    const struct
    {
        const char* name;
        std::vector<float> moves;  // horizontal movement per frame of the press
        bool tap;
    } cases[] = {{"still", {0.0f, 0.0f, 0.0f}, true},
                 {"no frame at all", {}, true},
                 {"one frame moved", {0.0f, 0.001f, 0.0f}, false},
                 {"moved and back", {0.01f, -0.01f}, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // InitCamera undoes the turn left by the previous case. It also reports a selection, so
        // the log is cleared after it.
        carosel.InitCamera(1);
        m_listener.m_log.clear();
        carosel.StartTouch();
        for (float dx : c.moves)
        {
            HoldTouch(dx);
            carosel.Update(k_DT);
        }
        g_pKeUIManager->m_touches.RemoveAll();
        carosel.StopTouch();
        // A press may log selections as well, so a tap is recognised by the last entry, and an
        // empty log counts as no tap.
        EXPECT_EQ(c.tap, !m_listener.m_log.empty() && m_listener.m_log.back() == "tap");
        EXPECT_EQ(0u, carosel.m_bTouching);
    }
    // A cancelled touch moves nothing.
    carosel.StartTouch();
    HoldTouch(0.05f);
    // The type is changed after the touch was added with its movement, so the cancel alone
    // explains why nothing counts as moved.
    g_pKeUIManager->m_touches[0].m_uType = KeUITouch::eType_Cancel;
    carosel.Update(k_DT);
    EXPECT_EQ(0u, carosel.m_bMoved);
}

TEST_F(FrontEndCaroselTest, CardsFollowTheRallysFirstSixStagesAndLaterCardsKeepTheirFaces)
{
    FrontEndCarosel& carosel = MakeCarosel();
    // The ids are read from the cards at each call, so one helper serves before and after every
    // change of rally.
    auto stageIds = [&carosel]() {
        std::vector<unsigned int> ids;
        for (unsigned int i = 0; i < FrontEndCarosel::k_CARD_COUNT; ++i)
            ids.push_back(carosel.GetCard(i)->GetCardUI().GetStageId());
        return ids;
    };
    GiveRallyStages(8);
    carosel.GenerateTextures(0);
    EXPECT_EQ((std::vector<unsigned int>{1000, 1001, 1002, 1003, 1004, 1005}), stageIds()) << "only six shown";
    GiveRallyStages(3);
    // The first three cards get ids 1000 to 1002 again, while 1003 to 1005 are left over from the
    // eight-stage rally.
    carosel.GenerateTextures(0);
    EXPECT_EQ((std::vector<unsigned int>{1000, 1001, 1002, 1003, 1004, 1005}), stageIds());
    // Rally 1 changes just the first card here, so its id is followed by those that rally 0 left
    // on the other five.
    const unsigned int dunes = g_pTrackDatabase->GetRally(1).m_stages[0].m_stageId;
    carosel.GenerateTextures(1);
    EXPECT_EQ((std::vector<unsigned int>{dunes, 1001, 1002, 1003, 1004, 1005}), stageIds());
    carosel.GenerateTextures(99);
    // The index is stored even though no such rally exists.
    EXPECT_EQ(99u, carosel.GetRallyIndex());
    EXPECT_EQ((std::vector<unsigned int>{dunes, 1001, 1002, 1003, 1004, 1005}), stageIds())
        << "a rally out of range changes no card";
    g_pRenderManager->Flush();
}

TEST_F(FrontEndCaroselTest, EachFaceShowsItsCardsOwnPicture)
{
    GiveRallyStages(3);
    FrontEndCarosel& carosel = MakeCarosel();
    carosel.GenerateTextures(0);
    g_pRenderManager->Flush();
    KeSceneNodeEntity* model = carosel.GetModel();
    ASSERT_NE(nullptr, model);
    unsigned int faces = 0;
    // A slot may have no model instance, which the inner loop's condition skips. The faces are
    // counted so that a model without any face cannot pass unnoticed.
    for (unsigned int slot = 0; slot < model->GetEntityDefinition()->GetRecordCount(); ++slot)
    {
        KeModelResourceModelInstance* instance = model->GetModelInstance(slot);
        for (unsigned int m = 0; instance && m < instance->GetMaterialCount(); ++m)
        {
            const KeRenderMaterial* material = instance->GetMaterial(m);
            const std::string name = material->GetSecondName().GetText();
            // rfind from position 0 is a prefix test. It has to hold before the character after
            // "card" is read as the number.
            ASSERT_EQ(0u, name.rfind("card", 0)) << name;
            // Material names count from 1 and cards from 0, so "card3" belongs to card 2.
            const unsigned int card = unsigned(name[4] - '1');
            SCOPED_TRACE(name);
            ASSERT_NE(nullptr, carosel.GetCard(card)->GetTexture()) << "every card draws into a texture of its own";
            EXPECT_EQ(carosel.GetCard(card)->GetTexture(), material->GetTexture(0)) << "all six faces, whatever the rally";
            ++faces;
        }
    }
    EXPECT_EQ(6u, faces);
    // A card draws while it changes and five frames after, then keeps its picture;
    // its map is made on a thread of its own and fades in before the count runs.
    FrontEndStageCard& card = *carosel.GetCard(0);
    EXPECT_EQ(1u, card.GetWindow()->IsEnabled());
    // The loop is bounded at 100 rounds, ten seconds of game time, so a map that does not finish
    // fails the assert below instead of hanging the test.
    for (unsigned int i = 0; i < 100 && card.GetCardUI().GetIsGeneratingTrackTexture(); ++i)
    {
        card.Update(0.1f);
        // Waiting for the thread makes the result independent of its speed. The node can be null,
        // in which case there is nothing to wait for.
        if (InternalTrackGenNode* node = card.GetCardUI().GetMap().GetNode())
            node->WaitForGenerateThread();
        g_pKeSceneManager->Update(0.1f);
        g_pKeSceneManager->Render();
        g_pRenderManager->Flush();
    }
    ASSERT_EQ(0u, card.GetCardUI().GetIsGeneratingTrackTexture());
    card.SetEnabled(1);
    // The bound is inclusive, so the callback comes once more than k_SETTLED_FRAMES. It is called
    // directly, without an Update in between that could change the card.
    for (unsigned int frame = 0; frame <= FrontEndStageCard::k_SETTLED_FRAMES; ++frame)
        card.OnRenderComplete();
    EXPECT_EQ(0u, card.GetWindow()->IsEnabled());
    carosel.GenerateTextures(0);
    EXPECT_EQ(1u, card.GetWindow()->IsEnabled()) << "new contents draw again";
    g_pRenderManager->Flush();
}

TEST_F(FrontEndCaroselTest, TheModelsAlphaBlendAddsWithEveryOtherStateBitKept)
{
    // MakeCarosel is not used here because it calls Create, and the state words must be saved
    // before that changes them. The model is already there after construction.
    m_carosel = std::make_unique<FrontEndCarosel>();
    KeSceneNodeEntity* model = m_carosel->GetModel();
    ASSERT_NE(nullptr, model) << "the pack's carousel model, found by its name hash";
    // The material pointer is borrowed from the carousel's model, so it stays usable only while
    // this carousel lives.
    struct Pass
    {
        KeRenderMaterial* material;
        unsigned int pass;
        uint64_t before;
    };
    std::vector<Pass> passes;
    std::vector<KeRenderMaterial*> materials;
    const KeSceneNodeDefEntity* def = model->GetEntityDefinition();
    // Slots cover every variant of every record, so no material is left out of the comparison.
    for (unsigned int slot = 0; slot < def->GetRecordCount() * def->GetVariantCount(); ++slot)
    {
        KeModelResourceModelInstance* instance = model->GetModelInstance(slot);
        for (unsigned int m = 0; instance && m < instance->GetMaterialCount(); ++m)
        {
            KeRenderMaterial* material = instance->GetMaterial(m);
            materials.push_back(material);
            for (unsigned int pass = 0; pass < material->GetPassCount(); ++pass)
                passes.push_back({material, pass, material->GetPass(pass)->m_state.GetWord()});
        }
    }
    ASSERT_EQ(6u, materials.size()) << "one face material a card";
    m_carosel->Create(1024, 512);
    // Render work queued by Create has run before the state words are read again.
    g_pRenderManager->Flush();
    for (const Pass& p : passes)
    {
        SCOPED_TRACE(p.pass);
        const uint64_t after = p.material->GetPass(p.pass)->m_state.GetWord();
        // k_ALPHA_BLEND_CLEAR marks the bits that Create may change. Inside the mask exactly the
        // bits of k_ALPHA_BLEND_SET must be on, and outside it the word must equal the saved one.
        EXPECT_EQ(FrontEndCarosel::k_ALPHA_BLEND_SET, after & FrontEndCarosel::k_ALPHA_BLEND_CLEAR);
        EXPECT_EQ(p.before & ~FrontEndCarosel::k_ALPHA_BLEND_CLEAR, after & ~FrontEndCarosel::k_ALPHA_BLEND_CLEAR);
    }
    const KeCoreRefPtr<KeRenderTexture>& texture = m_carosel->GetTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(1024u, texture->GetWidth());
    EXPECT_EQ(512u, texture->GetHeight());
}

TEST_F(FrontEndCaroselWithoutModelTest, TheViewDrawsNoRingAndFitsARingOfRadiusOne)
{
    FrontEndCarosel& carosel = MakeCarosel();
    EXPECT_EQ(nullptr, carosel.GetModel());
    // With radius 1 the distance is 1.04 / 0.488, about 2.13.
    const float fit = 1.04f / std::tan(26.0f * k_DEG);
    carosel.InitCamera(2);
    EXPECT_NEAR(fit, EyeDistance(), 1e-4f);
    EXPECT_NEAR(120.0f, Degrees(carosel.GetHeading()), 1e-3f);
    // A whole press with movement runs through the view without a ring. Turning changes the
    // heading but not the distance, so the eye must still be at the fit distance afterwards.
    GiveRallyStages(3);
    carosel.GenerateTextures(0);
    carosel.StartTouch();
    HoldTouch(0.05f);
    carosel.Update(k_DT);
    carosel.StopTouch();
    carosel.Update(k_DT);
    g_pRenderManager->Flush();
    EXPECT_NEAR(fit, EyeDistance(), 1e-4f);
    // The key light stands one unit behind the view's centre.
    const KeVector4& light = carosel.GetDirectionalLight()->GetLocalTransform().r[3];
    EXPECT_NEAR(1.0f, light.Length3(), 1e-5f);
}
}  // namespace
