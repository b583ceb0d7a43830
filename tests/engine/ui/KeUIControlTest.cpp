/*
 * Checks how controls are built from layout resources and how the finished tree behaves. Register
 * writes a node tree into a chunk and registers it as a pack, after which CreateFromLayout builds
 * controls from it by name. The recording classes write to one shared log, so the factory's order
 * of creation, linking and first update can be compared as a list. Other tests build controls
 * directly and drive colour animation, canvas links, visibility and image fitting without a
 * layout.
 */
#include "engine/ui/KeUIControlBase.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIControlImage.h"
#include "engine/ui/KeUIControlText.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Shared by both recording classes and not reset by the fixture, so a test clears it just before
// the calls it wants to compare.
std::vector<std::string> g_calls;

// Logs the factory's calls under its node name.
class RecordingControl : public KeUIControlBase
{
public:
    // No node name has been set while the constructor runs, so the entry is a bare "create".
    RecordingControl() { g_calls.push_back("create"); }
    void AddChildTail(const KeCoreRefPtr<KeUIControlBase>& child) override
    {
        g_calls.push_back(std::string(m_name.GetText()) + ".AddChildTail");
        KeUIControlBase::AddChildTail(child);
    }
    void OnCreate(const KeUIResourceControlSetup& setup) override
    {
        KeUIControlBase::OnCreate(setup);
        // Logged after the base call because the node name arrives there. Logged before it, the
        // entry would have an empty name, as the AddChildTail entries do.
        g_calls.push_back(std::string(m_name.GetText()) + ".OnCreate");
    }
    void OnUpdate(float dt) override
    {
        g_calls.push_back(std::string(m_name.GetText()) + ".OnUpdate(" + std::to_string(dt) + ")");
        KeUIControlBase::OnUpdate(dt);
    }
};

// A recording canvas at the root, so that the tree is walked.
class RecordingCanvas : public KeUIControlCanvas
{
public:
    RecordingCanvas() { g_calls.push_back("create"); }
    void AddChildTail(const KeCoreRefPtr<KeUIControlBase>& child) override
    {
        g_calls.push_back(std::string(m_name.GetText()) + ".AddChildTail");
        KeUIControlCanvas::AddChildTail(child);
    }
    void OnCreate(const KeUIResourceControlSetup& setup) override
    {
        KeUIControlCanvas::OnCreate(setup);
        g_calls.push_back(std::string(m_name.GetText()) + ".OnCreate");
    }
    void OnUpdate(float dt) override
    {
        g_calls.push_back(std::string(m_name.GetText()) + ".OnUpdate(" + std::to_string(dt) + ")");
        KeUIControlCanvas::OnUpdate(dt);
    }
};

// Gives a node a size of 100 x 50 and leaves its colour, position and properties at their
// defaults; a test that needs other values sets them on the result.
KeUIResourceLayout::SourceNode Node(const char* name, const char* type)
{
    KeUIResourceLayout::SourceNode node;
    node.m_name = name;
    node.m_type = type;
    node.m_fWidth = 100.0f;
    node.m_fHeight = 50.0f;
    return node;
}

class KeUIControlTest : public ::testing::Test
{
protected:
    // Returns the pack so that the test can hold it for as long as it uses the layout.
    std::unique_ptr<KeUITestPack> Register(const char* name, const KeUIResourceLayout::SourceNode& root)
    {
        KeResourceChunkWriter writer;
        std::string error;
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(KeUIResourceLayout::WriteChunk(writer, name, root, error)) << error;
        auto pack = std::make_unique<KeUITestPack>(writer);
        EXPECT_TRUE(pack->Register()) << pack->GetError();
        return pack;
    }
    KeUITestManagers m_managers;
};

TEST_F(KeUIControlTest, FactoryCreatesInPreOrderAndCallsOnCreateInPostOrder)
{
    g_pKeUIManager->AddControlCreation<RecordingCanvas>("recordingcanvas");
    g_pKeUIManager->AddControlCreation<RecordingControl>("recording");
    g_pKeUIManager->AddControlCreation<KeUIControlBase>("button");  // the engine button stays
    // The node types differ in case from the registered names, here and in "RECORDING" and
    // "BUTTON", so this also checks that types are matched without regard to case.
    KeUIResourceLayout::SourceNode root = Node("root", "RecordingCanvas");
    KeUIResourceLayout::SourceNode a = Node("A", "recording");
    KeUIResourceLayout::SourceNode b = Node("B", "RECORDING");
    a.m_children.push_back(b);
    root.m_children.push_back(a);
    root.m_children.push_back(Node("button", "BUTTON"));
    root.m_children.push_back(Node("plain", ""));
    auto pack = Register("demo.layout.tree", root);

    g_calls.clear();
    // A list of name hashes that ends with 0; the factory gets no count.
    const unsigned int excluded[] = {KeNameHash("plain"), 0};
    KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout("demo.layout.tree", excluded);
    ASSERT_TRUE(tree);
    // The entries in order: root and A are created and A is linked, then B is created and linked
    // to A. B and A get OnCreate, children first, and the button is linked to the root, though its
    // own creation is not logged as it is no recording class. The AddChildTail entries have no
    // name because a parent is linked to its children before its own OnCreate. The first update
    // comes last, from the root down, with a dt of zero.
    const std::vector<std::string> expected = {
        "create",           "create",           ".AddChildTail",    "create",           ".AddChildTail",
        "B.OnCreate",       "A.OnCreate",       ".AddChildTail",    "root.OnCreate",    "root.OnUpdate(0.000000)",
        "A.OnUpdate(0.000000)", "B.OnUpdate(0.000000)"};
    EXPECT_EQ(expected, g_calls);
    EXPECT_NE(nullptr, dynamic_cast<KeUIControlButton*>(tree->FindFirstDecendantByName("button")));
    EXPECT_EQ(nullptr, tree->FindFirstDecendantByName("plain")) << "excluded node";
    // The search starts with the control it is called on, so a root can find itself.
    EXPECT_EQ(tree.Get(), tree->FindFirstDecendantByName("root"));
    // B is a grandchild of the root, so the canvas link has to reach further down than direct
    // children.
    EXPECT_EQ(tree.Get(), tree->FindFirstDecendantByName("B")->GetCanvas());
    EXPECT_FALSE(g_pKeUIManager->CreateFromLayout("demo.layout.missing", nullptr));
    // Excluding the root leaves nothing to return, so the result is null, as it is for a layout
    // name that was never registered.
    const unsigned int rootExcluded[] = {KeNameHash("root"), 0};
    EXPECT_FALSE(g_pKeUIManager->CreateFromLayout("demo.layout.tree", rootExcluded));
    tree->RemoveFromParent(1);
}

TEST_F(KeUIControlTest, SameNamedLayoutsBuildBothAndReturnTheLaterWithoutLeaking)
{
    // This layout is the one whose tree is not returned. It has two children so that dropping it
    // has to free a tree and not just a single control.
    KeUIResourceLayout::SourceNode first = Node("first", "canvas");
    first.m_children.push_back(Node("child", "image"));
    first.m_children.push_back(Node("child2", "text"));
    KeUIResourceLayout::SourceNode second = Node("second", "canvas");
    auto packA = Register("demo.layout.same", first);
    // Registered second, so its tree is the one that comes back; swapping the two registrations
    // would change the result.
    auto packB = Register("demo.layout.same", second);
    KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout("demo.layout.same", nullptr);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree.Get(), tree->FindFirstDecendantByName("second"));
    tree->RemoveFromParent(1);
}

TEST_F(KeUIControlTest, ColourAnimationMovesOneChannelAtATime)
{
    KeUIControlBase control;
    control.m_colour = KeUIControlBase::Colour(0.0f, 0.0f, 0.0f, 0.0f);
    control.m_colourTarget = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, 1.0f);
    control.m_fColourSpeed = 2.0f;
    control.m_uColourAnimating = 1;
    // Each frame moves a channel by 2 * 0.25 = 0.5. When a channel reaches its target, the next
    // one takes a full step in the same frame: in the second row red goes from 0.5 to 1 and green
    // from 0 to 0.5. That is why four channels need five frames and not eight.
    const float expected[5][4] = {{0.5f, 0, 0, 0}, {1, 0.5f, 0, 0}, {1, 1, 0.5f, 0}, {1, 1, 1, 0.5f}, {1, 1, 1, 1}};
    for (unsigned int frame = 0; frame < 5; ++frame)
    {
        SCOPED_TRACE(frame);
        control.OnUpdate(0.25f);
        for (unsigned int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(expected[frame][c], control.m_colour.c[c]);
        // The flag is cleared in the frame in which alpha reaches its target, not one frame later.
        EXPECT_EQ(frame < 4 ? 1u : 0u, control.m_uColourAnimating);
    }
}

TEST_F(KeUIControlTest, TreeLinksCanvasAndVisibility)
{
    KeCoreRefPtr<KeUIControlCanvas> canvas(KeCoreAllocator::New<KeUIControlCanvas>());
    KeCoreRefPtr<KeUIControlBase> a(KeCoreAllocator::New<KeUIControlBase>());
    KeCoreRefPtr<KeUIControlBase> b(KeCoreAllocator::New<KeUIControlBase>());
    KeCoreRefPtr<KeUIControlBase> c(KeCoreAllocator::New<KeUIControlBase>());
    // c goes under a before a has a canvas, so adding a to the canvas later must update the link
    // of c as well.
    a->AddChildTail(c);
    canvas->AddChildTail(a);
    canvas->AddChildTail(b);
    EXPECT_EQ(canvas.Get(), c->GetCanvas());
    // Moving a child to another parent takes it off the old list and puts it last.
    b->AddChildTail(c);
    EXPECT_EQ(nullptr, a->GetFirstChild());
    EXPECT_EQ(c.Get(), b->GetFirstChild());
    // The local reference keeps a alive here, so it can go back into the tree further down.
    a->RemoveFromParent(0);
    EXPECT_EQ(nullptr, a->GetCanvas());
    EXPECT_EQ(b.Get(), canvas->GetFirstChild());
    // b has become the first child, so its link back to a must be gone too.
    EXPECT_EQ(nullptr, b->GetPrevSibling());

    // An invisible control skips its subtree but not its later siblings.
    canvas->AddChildTail(a);
    // The canvas now holds b, then a, with c under b. Hiding b should stop the animation of b and
    // c while a, the later sibling, still moves.
    b->m_uVisible = 0;
    b->m_colourTarget = KeUIControlBase::Colour(0, 0, 0, 0);
    b->m_fColourSpeed = 1.0f;
    b->m_uColourAnimating = 1;
    c->m_colourTarget = KeUIControlBase::Colour(0, 0, 0, 0);
    c->m_fColourSpeed = 1.0f;
    c->m_uColourAnimating = 1;
    a->m_colourTarget = KeUIControlBase::Colour(0, 0, 0, 0);
    a->m_fColourSpeed = 1.0f;
    a->m_uColourAnimating = 1;
    canvas->StartTraverseUpdate(0.5f);
    EXPECT_FLOAT_EQ(1.0f, b->m_colour.c[0]);
    EXPECT_FLOAT_EQ(1.0f, c->m_colour.c[0]);
    // One second's speed of 1 over 0.5 seconds takes a from 1 to 0.5. Red is the channel to look
    // at, since it moves before the others.
    EXPECT_FLOAT_EQ(0.5f, a->m_colour.c[0]);
    canvas->RemoveFromParent(1);
}

TEST_F(KeUIControlTest, PropertiesDockInheritanceAndColours)
{
    KeUIResourceLayout::SourceNode root = Node("root", "canvas");
    root.m_fWidth = 1280.0f;
    root.m_fHeight = 720.0f;
    // Layout colours are bytes: 128 becomes 128 / 255, about 0.502, in the control's float colour.
    root.m_colour[3] = 128;
    KeUIResourceLayout::SourceNode child = Node("child", "text");
    // Docking to fill must win over the node's own width of 100 and x of 30, and "mulparenta" set
    // to 0 keeps the root's half alpha off the child.
    child.m_properties = {{"dock", "FILL"}, {"mulparenta", "0"}, {"touch_cancel", ""}, {"col", "255,0,0"}};
    child.m_colour[1] = 51;
    child.m_fX = 30.0f;
    root.m_children.push_back(child);
    auto pack = Register("demo.layout.props", root);
    KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout("demo.layout.props", nullptr);
    ASSERT_TRUE(tree);
    KeUIControlBase* text = tree->FindFirstDecendantByName("child");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0xFFFFFFFFu, text->m_touchEvents[KeUITouch::eType_Cancel]);
    EXPECT_EQ(1u, text->m_uReceivesTouches);
    EXPECT_FLOAT_EQ(1280.0f, text->m_rect.width);
    EXPECT_FLOAT_EQ(0.0f, text->m_localTransform.m_fPositionX);
    // "col" with three numbers keeps the alpha it could not read; the alpha is not dimmed by the parent.
    EXPECT_FLOAT_EQ(1.0f, text->m_colour.c[0]);
    EXPECT_FLOAT_EQ(1.0f, text->m_finalColour.c[3]);
    EXPECT_NEAR(128.0f / 255.0f, tree->m_finalColour.c[3], 1e-6f);

    KeUIControlBase::Colour colour(0.1f, 0.2f, 0.3f, 0.4f);
    // The return value is the number of channels read. With two numbers in the text, blue and
    // alpha keep what they held before the call.
    EXPECT_EQ(2u, KeUIControlBase::ConvertColour(colour, "255,0"));
    EXPECT_FLOAT_EQ(0.3f, colour.c[2]);
    EXPECT_FLOAT_EQ(0.4f, colour.c[3]);
    tree->RemoveFromParent(1);
}

TEST_F(KeUIControlTest, ImageWithoutUpscaleFitsTheTextureCentred)
{
    KeUIResourceTextureTable::TextureEntry entry{};
    entry.m_uWidth = 64;
    entry.m_uHeight = 32;
    KeUIRect rect(0.0f, 0.0f, 300.0f, 300.0f);
    KeUIControlImage::FitDrawRect(rect, 0, &entry);
    // The texture fits, so it keeps its size and is centred: (300 - 64) / 2 = 118 and (300 - 32) /
    // 2 = 134.
    EXPECT_EQ(KeUIRect(118.0f, 134.0f, 64.0f, 32.0f), rect);
    KeUIRect wide(0.0f, 0.0f, 40.0f, 300.0f);
    KeUIControlImage::FitDrawRect(wide, 0, &entry);
    // At 40 wide the 64-wide texture is scaled by 40 / 64 = 0.625, which makes it 32 * 0.625 = 20
    // high, and (300 - 20) / 2 = 140 centres it.
    EXPECT_EQ(KeUIRect(0.0f, 140.0f, 40.0f, 20.0f), wide);
    KeUIRect untouched(0.0f, 0.0f, 40.0f, 300.0f);
    // With no texture entry there is no size to fit, and the rectangle must stay as it was.
    KeUIControlImage::FitDrawRect(untouched, 0, nullptr);
    EXPECT_EQ(KeUIRect(0.0f, 0.0f, 40.0f, 300.0f), untouched);
}
} // namespace
