/*
 * Exercises the controls that arrange a list or a group of parts: tabs, tree view, colour picker,
 * templates and context menu. A test puts a control under the fixture's canvas and runs an update,
 * which works out its layout, then reads the computed rectangles and selection or sends touches.
 * The template test instead goes through layout resources and CreateFromLayout. A layout change
 * made after the update shows up once the control is updated again, which the tab test does by
 * calling UpdateTabs itself.
 */
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIControlColourPicker.h"
#include "engine/ui/KeUIControlContextMenu.h"
#include "engine/ui/KeUIControlGouraud.h"
#include "engine/ui/KeUIControlTab.h"
#include "engine/ui/KeUIControlTemplate.h"
#include "engine/ui/KeUIControlTreeView.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

namespace
{
class KeUIListControlsTest : public ::testing::Test
{
protected:
    KeUIListControlsTest() : m_canvas(KeCoreAllocator::New<KeUIControlCanvas>())
    {
        m_canvas->m_rect = KeUIRect(0.0f, 0.0f, 1280.0f, 720.0f);
    }
    ~KeUIListControlsTest() override { m_canvas->RemoveFromParent(1); }
    KeUITestManagers m_managers;
    KeCoreRefPtr<KeUIControlCanvas> m_canvas;
};

TEST_F(KeUIListControlsTest, TabRowIsCentredAndShrinksToFit)
{
    KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
    // The tab sizes follow from the texture's size, so these numbers are the basis for the
    // positions expected below.
    texture->m_width = 200;
    texture->m_height = 60;
    g_pKeUIManager->AddTexture(KeNameHash("tabtexture"), texture, KeCoreRefPtr<KeRenderTexture>());
    KeCoreRefPtr<KeUIControlTab> tabs(KeCoreAllocator::New<KeUIControlTab>());
    tabs->m_uTextureHash = KeNameHash("tabtexture");
    tabs->m_rect = KeUIRect(0.0f, 0.0f, 1000.0f, 400.0f);
    m_canvas->AddChildTail(tabs);
    tabs->AddChildTail(KeCoreRefPtr<KeUIControlBase>(KeCoreAllocator::New<KeUIControlBase>()));
    m_canvas->StartTraverseUpdate(0.0f);
    EXPECT_EQ(0u, tabs->m_tabs.GetCount()) << "one child, no tab";
    for (int i = 0; i < 2; ++i)
        tabs->AddChildTail(KeCoreRefPtr<KeUIControlBase>(KeCoreAllocator::New<KeUIControlBase>()));
    m_canvas->StartTraverseUpdate(0.0f);
    ASSERT_EQ(3u, tabs->m_tabs.GetCount());
    // Three tabs of 200 overlap by 14.5 at each of two joints: 600 - 29 = 571. Centred in 1000,
    // the row starts at (1000 - 571) / 2 = 214.5.
    EXPECT_FLOAT_EQ(214.5f, tabs->m_tabs[0].m_rect.x);
    EXPECT_FLOAT_EQ(571.0f, 1000.0f - 2.0f * tabs->m_tabs[0].m_rect.x) << "the row is centred";
    EXPECT_EQ(2u, tabs->m_uSelected) << "the first update selects the last child";
    // Selection shows one child's content and hides the others, so visibility has to follow
    // m_uSelected.
    EXPECT_EQ(1u, tabs->m_tabs[2].m_pContent->m_uVisible);
    EXPECT_EQ(0u, tabs->m_tabs[0].m_pContent->m_uVisible);

    // Wider than the control: the tabs shrink to fit, never below one unit.
    tabs->m_rect.width = 300.0f;
    tabs->UpdateTabs();
    EXPECT_FLOAT_EQ(0.0f, tabs->m_tabs[0].m_rect.x);
    // The overlap keeps its size while the tabs shrink: 3 * width - 29 = 300, so the width is 329
    // / 3, about 109.67.
    EXPECT_NEAR(329.0f / 3.0f, tabs->m_tabs[0].m_rect.width, 1e-4f);
    tabs->m_rect.width = 0.0f;
    tabs->UpdateTabs();
    EXPECT_GE(tabs->m_tabs[0].m_rect.width, 1.0f);
    g_pKeUIManager->RemoveTexture(KeNameHash("tabtexture"));
}

TEST_F(KeUIListControlsTest, TreeViewKeepsTheCurrentNodeInTheMiddleWhenItCan)
{
    KeCoreRefPtr<KeUIControlTreeView> tree(KeCoreAllocator::New<KeUIControlTreeView>());
    std::vector<KeUIControlTreeViewNode*> nodes;
    // Ten top-level nodes, the fifth expanded over ten children: twenty visible.
    for (int i = 0; i < 10; ++i)
    {
        KeUIControlTreeViewNode* node = new KeUIControlTreeViewNode();
        tree->GetRoot().AddChild(node);
        // The list is filled in the order in which the rows appear: 0 to 4 are top-level, 5 to 14
        // the children of the fifth, 15 to 19 the remaining top-level nodes. An index is therefore
        // also a row number in the whole list.
        nodes.push_back(node);
        if (i == 4)
        {
            node->m_uExpanded = 1;
            for (int j = 0; j < 10; ++j)
            {
                KeUIControlTreeViewNode* child = new KeUIControlTreeViewNode();
                node->AddChild(child);
                nodes.push_back(child);
            }
        }
    }
    m_canvas->AddChildTail(tree);
    m_canvas->StartTraverseUpdate(0.0f);
    ASSERT_EQ(20u, nodes.size());
    // Nothing has set a current node, so the update must have chosen the first.
    EXPECT_EQ(nodes[0], tree->GetCurrent());
    struct Case
    {
        unsigned int node;
        unsigned int row;
    };
    // Nine rows have their middle at row 4, which node 9 gets. Nodes 0 and 2 are too near the
    // start and keep their own index. At the end the last view starts at 20 - 9 = 11, so node 17
    // is in row 6 and node 19 in row 8.
    for (const Case& c : {Case{0, 0}, Case{9, 4}, Case{19, 8}, Case{2, 2}, Case{17, 6}})
    {
        SCOPED_TRACE(c.node);
        tree->SetCurrent(nodes[c.node]);
        EXPECT_EQ(c.row, tree->GetCurrentRow(9));
    }
}

TEST_F(KeUIListControlsTest, ColourPickerReadsHueSaturationLightnessAndGrows)
{
    KeCoreRefPtr<KeUIControlColourPicker> picker(KeCoreAllocator::New<KeUIControlColourPicker>());
    struct Case
    {
        KeUIControlBase::Colour rgb;
        float hue, saturation, lightness;
    };
    // Red sits where the hue wraps round and is expected just below 1, not at 0. Black has no hue
    // or saturation, and both must come out as 0 and not as the result of a division by zero.
    const Case cases[] = {{{1, 0, 0, 1}, 0.9999f, 1.0f, 0.5f},
                          {{0, 1, 0, 1}, 1.0f / 3.0f, 1.0f, 0.5f},
                          {{0, 0, 0, 1}, 0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        picker->SetColour(c.rgb);
        EXPECT_NEAR(c.hue, picker->m_fHue, 1e-5f);
        EXPECT_FLOAT_EQ(c.saturation, picker->m_fSaturation);
        EXPECT_FLOAT_EQ(c.lightness, picker->m_fLightness);
    }
    const KeUIControlBase::Colour back = KeUIControlColourPicker::HslToRgb(1.0f / 3.0f, 1.0f, 0.5f);
    EXPECT_NEAR(1.0f, back.Green(), 1e-5f);
    picker->m_rect = KeUIRect(0.0f, 0.0f, 300.0f, 100.0f);
    m_canvas->AddChildTail(picker);
    m_canvas->StartTraverseUpdate(0.0f);
    // The height of 100 is too small for the picker's parts, so the update raises it to 182 in the
    // control's own rectangle.
    EXPECT_FLOAT_EQ(182.0f, picker->m_rect.height);
    EXPECT_FLOAT_EQ(118.0f, picker->m_lightnessBar.y);
}

TEST_F(KeUIListControlsTest, TemplatesBuildOtherLayoutsAndStopWhenTheyIncludeThemselves)
{
    KeUIResourceLayout::SourceNode part;
    part.m_type = "image";
    part.m_name = "partroot";
    KeUIResourceLayout::SourceNode piece;
    piece.m_type = "gouraud";
    piece.m_name = "piece";
    // The same node goes in twice, as two copies with one name; the test counts the children and
    // does not look them up by name.
    part.m_children = {piece, piece};
    KeUIResourceLayout::SourceNode self;
    self.m_type = "canvas";
    KeUIResourceLayout::SourceNode again;
    again.m_type = "template";
    again.m_name = "again";
    // The layout names itself, so without a limit building it would never end.
    again.m_properties = {{"layout", "demo.layout.self"}};
    self.m_children = {again};
    KeUIResourceLayout::SourceNode root;
    root.m_type = "canvas";
    KeUIResourceLayout::SourceNode uses;
    uses.m_type = "template";
    uses.m_name = "uses";
    // "layout" may appear more than once. The second name does not exist, and that must not spoil
    // the children built from the first.
    uses.m_properties = {{"layout", "demo.layout.part"}, {"layout", "demo.layout.missing"}};
    root.m_children = {uses};
    KeResourceChunkWriter writer;
    std::string error;
    ASSERT_TRUE(KeUIResourceLayout::WriteChunk(writer, "demo.layout.part", part, error));
    ASSERT_TRUE(KeUIResourceLayout::WriteChunk(writer, "demo.layout.self", self, error));
    ASSERT_TRUE(KeUIResourceLayout::WriteChunk(writer, "demo.layout.root", root, error));
    KeUITestPack pack(writer);
    ASSERT_TRUE(pack.Register()) << pack.GetError();

    KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout("demo.layout.root", nullptr);
    ASSERT_TRUE(tree);
    KeUIControlBase* uses_ = tree->FindFirstDecendantByName("uses");
    ASSERT_NE(nullptr, uses_);
    unsigned int children = 0;
    for (KeUIControlBase* child = uses_->GetFirstChild(); child; child = child->GetNextSibling())
    {
        EXPECT_NE(nullptr, dynamic_cast<KeUIControlGouraud*>(child));
        ++children;
    }
    EXPECT_EQ(2u, children) << "the root node itself is not built";
    EXPECT_EQ(nullptr, tree->FindFirstDecendantByName("partroot"));
    tree->RemoveFromParent(1);

    KeCoreRefPtr<KeUIControlBase> looping = g_pKeUIManager->CreateFromLayout("demo.layout.self", nullptr);
    // Running into the limit still returns a usable tree and not null.
    ASSERT_TRUE(looping);
    unsigned int depth = 0;
    // Each level of the nesting hangs below the first child of the one above, so following first
    // children measures how deep the building went.
    for (KeUIControlBase* node = looping->FindFirstDecendantByName("again"); node; node = node->GetFirstChild())
        ++depth;
    EXPECT_LE(depth, 10u);
    looping->RemoveFromParent(1);
}

class RecordingMenuListener : public KeUIControlContextMenu::Listener
{
public:
    // Copies the text into a string, so the record does not depend on the menu item.
    void OnItemChosen(KeUIControlContextMenu::MenuItem& item) override { m_chosen.push_back(item.m_text.GetText()); }
    std::vector<std::string> m_chosen;
};

TEST_F(KeUIListControlsTest, ContextMenuShrinksToItsItemsChoosesOnATapAndHidesOutside)
{
    KeCoreRefPtr<KeUIControlContextMenu> menu(KeCoreAllocator::New<KeUIControlContextMenu>());
    RecordingMenuListener listener;
    menu->SetListener(&listener);
    menu->AddItem("header");
    menu->AddItem("first");
    // The control is given 600 of height on purpose, so that the shrunk m_menuRect can be told
    // from it.
    menu->m_rect = KeUIRect(100.0f, 0.0f, 400.0f, 600.0f);
    m_canvas->AddChildTail(menu);
    m_canvas->StartTraverseUpdate(0.0f);
    EXPECT_LT(menu->m_menuRect.height, 200.0f) << "the menu shrinks to its two rows";
    const KeUIRect& item = menu->m_items[1].m_rect;
    // Takes y in canvas units and keeps x at the item's middle, so the cases below differ in
    // vertical movement alone.
    auto touch = [&](unsigned int type, float y) {
        KeUITouch t;
        t.m_uType = type;
        t.m_fX = (item.x + item.width * 0.5f) / 1280.0f;
        t.m_fY = y / 720.0f;
        menu->OnTouch(t);
    };
    const float middle = item.y + item.height * 0.5f;
    // Dragging by 2 or more chooses nothing.
    touch(KeUITouch::eType_Press, middle);
    // Three units is past the limit of 2, so the release that follows counts as the end of a drag;
    // the tap further down moves by 1.
    touch(KeUITouch::eType_Held, middle + 3.0f);
    touch(KeUITouch::eType_Release, middle + 3.0f);
    EXPECT_TRUE(listener.m_chosen.empty());
    // A tap chooses the item and closes the menu.
    touch(KeUITouch::eType_Press, middle);
    touch(KeUITouch::eType_Held, middle + 1.0f);
    touch(KeUITouch::eType_Release, middle + 1.0f);
    EXPECT_EQ(std::vector<std::string>{"first"}, listener.m_chosen);
    EXPECT_EQ(0u, menu->m_uVisible);
    // A press outside a visible menu hides it.
    menu->m_uVisible = 1;
    // At 0.95 of the canvas the press is at x 1216 and y 684, well right of the control, which
    // ends at 100 + 400 = 500.
    KeUITouch outside;
    outside.m_uType = KeUITouch::eType_Press;
    outside.m_fX = 0.95f;
    outside.m_fY = 0.95f;
    menu->OnTouch(outside);
    EXPECT_EQ(0u, menu->m_uVisible);
}
} // namespace
