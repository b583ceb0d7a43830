// The viewer's debug drawing: while it shows a scene, the collision debug
// renderer is its own drawing one, which its window draws; closing puts back what
// was installed before. (The viewer's view and controls are tested with the
// whole application.)
#include "engine/app/KeFullAppViewer.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/scene/KeSceneDebugRenderer.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/scene/KeSceneNodeScene.h"

#include <gtest/gtest.h>

TEST(KeFullAppViewerTest, InstallsItsDrawingDebugRendererInItsSceneWhileItShowsIt)
{
    KeCollisionDebugRenderer* const before = KeCollisionDebugRenderer::ms_renderer;
    {
        KeFullAppViewer viewer;
        EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, before) << "nothing before a file";
        ASSERT_EQ(viewer.LoadFile("data/yard/yard.res"), 1u);
        KeSceneDebugRenderer* renderer = viewer.GetDebugRenderer();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, renderer);
        EXPECT_EQ(viewer.GetWindow()->m_pRtCallback, renderer) << "drawn by the viewer's window";
        viewer.Close();
        EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, before);
        EXPECT_EQ(viewer.GetDebugRenderer(), nullptr);
        // Closing twice (and the destructor's close) changes nothing more.
        viewer.Close();
        EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, before);
    }
    EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, before);
}
