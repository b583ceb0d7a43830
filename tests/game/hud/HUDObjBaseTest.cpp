/*
 * Pins down what HUDObjBase does for the objects built on it: fading, enabling, updating, walking
 * its control tree and delivering touches. SetTargetAlpha sets a goal, reached at once with a
 * second argument of 1 or at 4 per second through Update with 0. At alpha 0 an object is disabled
 * and its scene node leaves the walks, unless m_bHideWhenTransparent is 0. Small subclasses log
 * the callbacks, and the tests call Update and then, where the tree matters, the scene node's
 * OnUpdate by hand. The order of those two calls is the order of a frame.
 */
#include "game/hud/HUDObjBase.h"

#include "engine/scene/KeSceneNodeUI.h"
#include "engine/ui/KeUIControlBase.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Logs the base's callbacks with the alpha and enabled state they saw.
class RecordingObject : public HUDObjBase
{
public:
    explicit RecordingObject(const char* layout = "object")
        : HUDObjBase(layout, GlobalUIScreenNames::k_LAYOUT_PREFIX, nullptr)
    {
    }
    // Three characters keep one decimal and cut the rest, so a step of 0.25 is logged as "update
    // 0.2".
    void OnUpdate(float dt) override { m_log.push_back("update " + std::to_string(dt).substr(0, 3)); }
    void OnEnabledChanged() override
    {
        m_log.push_back(std::string("enabled changed, enabled ") + (GetIsEnabled() ? "1" : "0"));
    }
    std::vector<std::string> m_log;
};

class HUDObjBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalUITestContent content;
        GlobalUITestContent::Node root = GlobalUITestContent::Canvas("root");
        // The button's top left corner is at 100, 100 and its event is "pressed"; the touch test
        // aims at 200, 130 to land on it.
        root.m_children.push_back(GlobalUITestContent::Button("button", "pressed", 100, 100));
        content.AddLayout("object", root);
        // The same with a control that keeps an alpha of its own.
        root.m_children.back().m_properties.push_back({"mulparenta", "0"});
        content.AddLayout("object_own_alpha", root);
        m_pack = content.Register();
    }
    KeUITestManagers m_managers;
    // Destroyed before m_managers, because members go in reverse order of declaration.
    std::unique_ptr<KeUITestPack> m_pack;
};
}

TEST_F(HUDObjBaseTest, FadesOutInThreeStepsAndStopsUpdatingWhenTheAlphaReachesZero)
{
    RecordingObject object;
    ASSERT_NE(nullptr, object.GetControl());
    EXPECT_EQ(0u, object.GetIsEnabled()) << "created hidden";
    object.SetTargetAlpha(1.0f, 1);
    EXPECT_EQ(1u, object.GetIsEnabled()) << "an instant show enables at once";
    EXPECT_EQ(1.0f, object.GetControl()->m_colour.c[3]);
    ASSERT_EQ(std::vector<std::string>{"enabled changed, enabled 1"}, object.m_log);

    object.m_log.clear();
    object.SetTargetAlpha(0.0f, 0);
    // Each 0.1 s takes 0.4 from the alpha: 1, 0.6, 0.2, and then a last step that stops at 0
    // instead of passing to -0.2.
    const float expected[] = {0.6f, 0.2f, 0.0f};
    for (float alpha : expected)
    {
        object.Update(0.1f);
        EXPECT_NEAR(alpha, object.GetAlpha(), 1e-6f);
        EXPECT_NEAR(alpha, object.GetControl()->m_colour.c[3], 1e-6f);
    }
    // The callback reads enabled 0, so the state has already changed when OnEnabledChanged runs.
    const std::vector<std::string> log = {"update 0.1", "update 0.1", "enabled changed, enabled 0"};
    EXPECT_EQ(log, object.m_log) << "the third update disables the tree and runs no OnUpdate";

    object.m_log.clear();
    object.SetTargetAlpha(0.0f, 1);
    EXPECT_TRUE(object.m_log.empty()) << "a target equal to the alpha changes nothing";
}

TEST_F(HUDObjBaseTest, AnObjectKeptEnabledStillHearsEveryCrossingOfZero)
{
    RecordingObject object;
    object.m_bHideWhenTransparent = 0;
    // Clearing the flag enables nothing by itself; the next Update does it, and without a
    // callback, since the alpha has not left 0.
    object.Update(0.0f);
    EXPECT_EQ(1u, object.GetIsEnabled());
    EXPECT_EQ(std::vector<std::string>{"update 0.0"}, object.m_log) << "dt 0 still runs OnUpdate";
    object.m_log.clear();
    object.SetTargetAlpha(0.5f, 0);
    // A quarter of a second could raise the alpha by 1, so it stops at the target of 0.5.
    object.Update(0.25f);
    object.SetTargetAlpha(0.0f, 1);
    // OnEnabledChanged is heard when the alpha leaves 0 and again when it returns, and both times
    // the object reads as enabled. An override must therefore ask GetIsEnabled and not take the
    // call itself as a change of state.
    const std::vector<std::string> log = {"enabled changed, enabled 1", "update 0.2", "enabled changed, enabled 1"};
    EXPECT_EQ(log, object.m_log);
}

// A screen kept enabled while transparent (the overlay's) is still walked by
// its scene node, so its controls keep moving, but the node spares the drawing
// walk while nothing of it would show: not at alpha 0 when a control keeps an
// alpha of its own.
TEST_F(HUDObjBaseTest, AScreenKeptEnabledAtAlphaZeroIsWalkedButNotDrawn)
{
    struct Case
    {
        const char* m_layout;
        float m_alpha;
        unsigned int m_drawn;
    };
    // The last case has the same alpha as the first and is still drawn, because its button does
    // not multiply in the parent's alpha and could show on its own.
    for (const Case& c : {Case{"object", 0.0f, 0}, Case{"object", 0.5f, 1}, Case{"object_own_alpha", 0.0f, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.m_layout << " at " << c.m_alpha);
        RecordingObject object(c.m_layout);
        object.m_bHideWhenTransparent = 0;
        object.SetTargetAlpha(c.m_alpha, 1);
        object.Update(0.1f);
        ASSERT_NE(nullptr, object.GetSceneNode());
        EXPECT_EQ(c.m_drawn, object.GetSceneNode()->GetDrawEnabled());
        KeUIControlBase* button = object.Find("button");
        ASSERT_NE(nullptr, button);
        button->m_localTransform.m_fPositionX = 300.0f;
        // The position is written straight into the field, so the flag is set by hand to make the
        // walk carry it into the world transform.
        button->m_localTransform.m_uDirty = 1;
        object.GetSceneNode()->OnUpdate();
        EXPECT_EQ(300.0f, button->m_worldTransform.m_fPositionX) << "the walk goes on";
    }
    RecordingObject object;
    object.m_bHideWhenTransparent = 0;
    object.SetTargetAlpha(1.0f, 0);
    // One step of a fade, to alpha 0.4, is enough to turn the drawing back on.
    object.Update(0.1f);
    EXPECT_EQ(1u, object.GetSceneNode()->GetDrawEnabled()) << "drawn again as it fades in";
}

TEST_F(HUDObjBaseTest, AnUnchangedTreeThatDrawsNothingIsWalkedOnceThenSkipped)
{
    // An object that says when it writes nothing new into its tree.
    class Resting : public RecordingObject
    {
    public:
        // The base asks this to learn whether the tree may be skipped; answering 1 while controls
        // still change would leave those changes unwalked.
        unsigned int GetTreeAtRest() const override { return m_uAtRest; }
        unsigned int m_uAtRest = 1;
    };
    struct Case
    {
        const char* m_name;
        unsigned int m_uKeptEnabled;
        float m_alpha;
        unsigned int m_uAtRest;
        unsigned int m_uWalks; // of four updates
    };
    // A walk is saved only when the object is both transparent and at rest. The first such walk
    // still has to run, to leave the tree in its transparent state, so four updates skip three. A
    // hidden object counts all four as skipped.
    const Case k_cases[] = {
        {"kept enabled, transparent, at rest", 1, 0.0f, 1, 1},
        {"kept enabled, transparent, moving", 1, 0.0f, 0, 4},
        {"kept enabled, shown, at rest", 1, 0.5f, 1, 4},
        {"hidden: its walk stops at the root", 0, 0.0f, 0, 0},
        {"shown", 0, 0.5f, 1, 4},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(c.m_name);
        Resting object;
        object.m_bHideWhenTransparent = c.m_uKeptEnabled ? 0u : 1u;
        object.m_uAtRest = c.m_uAtRest;
        object.SetTargetAlpha(c.m_alpha, 1);
        for (int i = 0; i < 4; ++i)
        {
            object.Update(0.1f);
            // Update decides whether the tree needs walking and the node acts on it, so the pair
            // is run in this order each time.
            object.GetSceneNode()->OnUpdate();
        }
        EXPECT_EQ(4u - c.m_uWalks, object.GetSceneNode()->GetSkippedWalks());
    }

    // A tree that moves is walked again, even once it is back at rest.
    Resting object;
    object.m_bHideWhenTransparent = 0;
    object.SetTargetAlpha(0.0f, 1);
    KeUIControlBase* button = object.Find("button");
    ASSERT_NE(nullptr, button);
    // Frame 0 is the first walk and frame 1 is skipped. Frame 2 moves the button and is walked.
    // Frame 3 is at rest again but is walked once more, so that the tree settles, and frame 4 is
    // the second skip.
    const unsigned int k_atRest[] = {1, 1, 0, 1, 1};
    const unsigned int k_skipped[] = {0, 1, 1, 1, 2};
    for (unsigned int i = 0; i < 5; ++i)
    {
        object.m_uAtRest = k_atRest[i];
        if (!k_atRest[i])
        {
            button->m_localTransform.m_fPositionX = 300.0f;
            button->m_localTransform.m_uDirty = 1;
        }
        object.Update(0.1f);
        object.GetSceneNode()->OnUpdate();
        SCOPED_TRACE(i);
        EXPECT_EQ(k_skipped[i], object.GetSceneNode()->GetSkippedWalks());
    }
    EXPECT_EQ(300.0f, button->m_worldTransform.m_fPositionX);
    EXPECT_EQ(0.0f, button->m_finalColour.c[3]) << "left at alpha 0 by the walk at rest";
}

// A hidden object's node leaves its scene's walks and its object stays still,
// frame after frame, until something shows it: then it runs, is walked and takes
// its place afresh in the update that shows it.
TEST_F(HUDObjBaseTest, AHiddenObjectSleepsUntilShownAndWakesInTheShowingUpdate)
{
    struct Case
    {
        const char* m_name;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*m_wake)(HUDObjBase&);
        float m_alpha; // after the waking update of 0.1 s
    };
    // One update of 0.1 s fades in by 0.4. Shown at once, the alpha is 1 before the update. The
    // third case wakes with its target still at 0, so it runs while staying transparent.
    const Case k_cases[] = {
        {"faded in", [](HUDObjBase& o) { o.SetTargetAlpha(1.0f, 0); }, 0.4f},
        {"shown at once", [](HUDObjBase& o) { o.SetTargetAlpha(1.0f, 1); }, 1.0f},
        {"kept enabled from now on", [](HUDObjBase& o) { o.m_bHideWhenTransparent = 0; }, 0.0f},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(c.m_name);
        RecordingObject object;
        KeSceneNodeUI* node = object.GetSceneNode();
        ASSERT_NE(nullptr, node);
        object.SetTargetAlpha(1.0f, 1);
        // Fading out takes the three updates below, 0.6, 0.2 and 0, so the object falls asleep
        // through Update and not through an instant hide.
        object.SetTargetAlpha(0.0f, 0);
        for (int i = 0; i < 3; ++i)
            object.Update(0.1f);
        EXPECT_EQ(0u, node->IsEnabled()) << "hidden, the node leaves the walks";
        object.m_log.clear();
        // Three more updates while hidden must leave no trace in the log.
        for (int i = 0; i < 3; ++i)
            object.Update(0.1f);
        EXPECT_TRUE(object.m_log.empty());
        EXPECT_EQ(0u, object.GetIsEnabled());
        EXPECT_EQ(0.0f, object.GetControl()->m_colour.c[3]);

        c.m_wake(object);
        object.Update(0.1f);
        EXPECT_EQ(1u, object.GetIsEnabled());
        EXPECT_EQ(1u, node->IsEnabled());
        EXPECT_EQ(1u, node->GetWorldDirty()) << "placed afresh before its tree is walked";
        EXPECT_NEAR(c.m_alpha, object.GetAlpha(), 1e-6f);
        EXPECT_NEAR(c.m_alpha, object.GetControl()->m_colour.c[3], 1e-6f);
        // Searched for and not compared as a whole log, because waking by alpha also logs a change
        // of enabled state.
        EXPECT_NE(object.m_log.end(), std::find(object.m_log.begin(), object.m_log.end(), "update 0.1"))
            << "the showing update runs the object";
        // The count may already hold skips, so only its change over this one walk is compared.
        const unsigned int skipped = node->GetSkippedWalks();
        node->OnUpdate();
        EXPECT_EQ(skipped, node->GetSkippedWalks()) << "and its tree is walked";

        // Hidden again at once, it sleeps again.
        object.m_bHideWhenTransparent = 1;
        object.SetTargetAlpha(0.0f, 1);
        object.m_log.clear();
        // In the third case the alpha is already 0 and SetTargetAlpha changes nothing, so it is
        // this update that has to put the node back to sleep.
        object.Update(0.1f);
        EXPECT_EQ(0u, node->IsEnabled());
        EXPECT_EQ(0u, object.GetIsEnabled());
    }
}

TEST_F(HUDObjBaseTest, AMissingLayoutLeavesTheObjectInert)
{
    class Missing : public HUDObjBase
    {
    public:
        // No layout of this name was registered, so the object ends up with a node but no control
        // tree.
        Missing() : HUDObjBase("nothing", GlobalUIScreenNames::k_LAYOUT_PREFIX, nullptr) {}
        void OnUpdate(float) override { ++m_uUpdates; }
        unsigned int m_uUpdates = 0;
    } object;
    EXPECT_EQ(nullptr, object.GetControl());
    EXPECT_NE(nullptr, object.GetSceneNode()) << "the node exists and draws nothing";
    object.SetTargetAlpha(1.0f, 0);
    // A whole second would finish a fade at 4 per second, yet the alpha must stay at 0 because
    // there is no control to show.
    object.Update(1.0f);
    EXPECT_EQ(0u, object.m_uUpdates);
    EXPECT_EQ(0.0f, object.GetAlpha());
    // Must return quietly with no control to act on.
    object.SetRenderLayer(900);
}

TEST_F(HUDObjBaseTest, AFingerHeldThroughAHideGetsNoReleaseAndDtZeroTakesNoTouches)
{
    class Touched : public HUDObjBase
    {
    public:
        Touched() : HUDObjBase("object", GlobalUIScreenNames::k_LAYOUT_PREFIX, nullptr) {}
        void OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int eventHash) override { m_events.push_back(eventHash); }
        std::vector<unsigned int> m_events;
    } object;
    object.SetTargetAlpha(1.0f, 1);
    // Leaves exactly one touch in the manager, always with the same id, so a release belongs to
    // the press before it. Positions are fractions of a 1280 by 720 screen, and the previous
    // position equals the current one so that no movement is seen.
    auto touch = [](unsigned int type) {
        KeUITouch t;
        t.m_uType = type;
        t.m_uId = 1;
        t.m_fX = 200.0f / 1280.0f;
        t.m_fY = 130.0f / 720.0f;
        t.m_fPrevX = t.m_fX;
        t.m_fPrevY = t.m_fY;
        g_pKeUIManager->m_touches.RemoveAll();
        g_pKeUIManager->m_touches.Add(t);
    };
    touch(KeUITouch::eType_Press);
    object.Update(0.0f);
    touch(KeUITouch::eType_Release);
    object.Update(0.0f);
    EXPECT_TRUE(object.m_events.empty()) << "an update with dt 0 never takes touches";

    touch(KeUITouch::eType_Press);
    object.Update(0.016f);
    // Hidden and shown again with no Update between, so the held touch has to be dropped by the
    // hide itself.
    object.SetTargetAlpha(0.0f, 1);
    object.SetTargetAlpha(1.0f, 1);
    touch(KeUITouch::eType_Release);
    object.Update(0.016f);
    // Only the click is ruled out; other events may have been sent while the finger was down.
    for (unsigned int event : object.m_events)
        EXPECT_NE(KeNameHash("pressed"), event) << "the release of a touch dropped by the hide is not delivered";

    // A fresh press and release clicks.
    touch(KeUITouch::eType_Press);
    // Shows that dropping the old touch did not leave the button deaf to a new one with the same
    // id.
    object.Update(0.016f);
    touch(KeUITouch::eType_Release);
    object.Update(0.016f);
    EXPECT_NE(object.m_events.end(), std::find(object.m_events.begin(), object.m_events.end(), KeNameHash("pressed")));
}
