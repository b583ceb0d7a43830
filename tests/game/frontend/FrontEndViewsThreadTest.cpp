// The globe and the carousel drawn by a running render thread (headless GL)
// while the game thread changes them: the globe switched between globe and
// pinboard and its lights retuned through their exposed variables, the
// carousel given each rally's cards in turn, each taken down with a frame
// still in flight. The lighting tasks must carry their own frame's values;
// under the thread sanitizer, nothing the render thread reads may be written
// meanwhile.
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/frontend/FrontEndCarosel.h"
#include "game/frontend/FrontEndGlobe.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/game/frontend/FrontEndGlobeTestWorld.h"

#include <memory>

namespace
{
constexpr float k_DT = 1.0f / 60.0f;

class FrontEndViewsThreadTest : public FrontEndGlobeTestWorld
{
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        OpenWorld(1);
    }
    void TearDown() override
    {
        if (m_scope && m_scope->ok())
        {
            g_pRenderManager->Flush();
            if (g_pKeSceneManager)
                g_pKeSceneManager->Update(0.0f);
        }
        CloseWorld();
        FrontEndTest::TearDown();
    }
    // One game frame handed to the render thread, which draws it while the next is built.
    template <class View>
    static void Frame(View* view)
    {
        if (view)
            view->Update(k_DT);
        g_pKeSceneManager->Update(k_DT);
        g_pRenderManager->Synchronise();
    }

};
}  // namespace

TEST_F(FrontEndViewsThreadTest, TheGlobeDrawsOnItsThreadWhileTheGameThreadSwitchesRetunesAndEndsIt)
{
    float& intensity = FrontEndGlobe::ms_dirIntensity.m_value;
    float& distance = FrontEndGlobe::ms_distPinboard.m_value;
    const float savedIntensity = intensity, savedDistance = distance;
    auto globe = std::make_unique<FrontEndGlobe>();
    globe->Create(256, 256);
    globe->SetEnabled(1);
    float last = intensity;
    for (unsigned int frame = 0; frame < 90; ++frame)
    {
        // Every sixth frame the other mode, its lighting tasks still queued behind the draws.
        if (frame % 6 == 0)
            globe->SetType(1, (frame / 6) & 1u);
        last = intensity = 0.1f + 0.01f * float(frame);
        distance = 2.5f + 0.01f * float(frame % 7);
        Frame(globe.get());
    }
    g_pRenderManager->Flush();
    ASSERT_NE(nullptr, globe->GetSpotLight());
    EXPECT_FLOAT_EQ(last, globe->GetSpotLight()->GetLightResource()->GetIntensity());
    // Taken down while its last frame is still being drawn.
    Frame(globe.get());
    globe.reset();
    Frame<FrontEndGlobe>(nullptr);
    g_pRenderManager->Flush();
    intensity = savedIntensity;
    distance = savedDistance;
}

TEST_F(FrontEndViewsThreadTest, TheCarouselDrawsOnItsThreadWhileEachRallyGivesItItsCards)
{
    auto carosel = std::make_unique<FrontEndCarosel>();
    carosel->Create(512, 256);
    carosel->SetEnabled(1);
    for (unsigned int rally = 0; rally < g_pTrackDatabase->GetNumRallies(); ++rally)
    {
        // New faces asked for while the last rally's are still being drawn.
        carosel->GenerateTextures(rally);
        carosel->InitCamera(rally % 2);
        for (unsigned int frame = 0; frame < 8; ++frame)
            Frame(carosel.get());
    }
    g_pRenderManager->Flush();
    EXPECT_NE(nullptr, carosel->GetModel());
    Frame(carosel.get());
    carosel.reset();
    Frame<FrontEndCarosel>(nullptr);
    g_pRenderManager->Flush();
}
