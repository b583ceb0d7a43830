/*
 * Builds form controls from layout nodes, then checks the fields read from their properties and
 * the quads and texts recorded while a frame is drawn. Most drawing checks place the form under a
 * half-transparent parent, so an expected alpha of 0.4 can come only from the parent. Rectangles
 * are expected relative to the form's own corner, not to the canvas. The last test takes the form
 * out of its tree to see which colour it uses without a parent.
 */
#include "game/frontend/FrontEndUIForm.h"

#include "tests/game/frontend/FrontEndPanelTestSupport.h"

namespace
{
class FrontEndUIFormTest : public FrontEndPanelTest
{
protected:
    FrontEndUIFormTest() { AddTexture(FrontEndUIForm::k_backgroundTexture, 256, 256); }
    // A form inside a half-transparent parent, so that the parent's alpha shows.
    FrontEndUIForm* BuildInParent(Node form)
    {
        // The nesting is canvas root, parent, form. Alpha is stored as a byte, so 102 / 255 gives
        // 0.4.
        Node parent = Panel("image", 0, 0, 1280, 720);
        parent.m_colour[3] = 102;   // 0.4
        parent.m_children.push_back(form);
        Node root = CanvasRoot();
        root.m_children.push_back(parent);
        if (!Build<KeUIControlBase>(root, 0))
            return nullptr;
        // The first child of the tree is the parent and its first child is the form. A control of
        // another class comes back as null, which callers assert on.
        return dynamic_cast<FrontEndUIForm*>(m_tree->GetFirstChild()->GetFirstChild());
    }
};

TEST_F(FrontEndUIFormTest, PropertiesReadAsIntegersNumbersAndNames)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> properties;
        float alpha;
        float tile;
        float border;
    };
    // Without properties the values are alpha 1, tile 0 and border 2. A bga of 300 is limited to
    // 255 and gives 1, and -5 is limited to 0. Text that is no number, or is empty, leaves the
    // default in place.
    const Case cases[] = {
        {{}, 1.0f, 0.0f, 2.0f},
        {{{"bga", "128"}}, 128.0f / 255.0f, 0.0f, 2.0f},
        {{{"bga", "300"}}, 1.0f, 0.0f, 2.0f},
        {{{"bga", "-5"}, {"tile", "2"}, {"bordersize", "4.5"}}, 0.0f, 2.0f, 4.5f},
        {{{"bga", "lots"}, {"tile", "x"}, {"bordersize", ""}}, 1.0f, 0.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        Node node = Panel("kestaform", 0, 0, 512, 256, c.properties);
        node.m_texture = "something_else";
        // The node's font is passed over just like its texture; the fontoverride property below is
        // what changes it.
        node.m_font = "panelfont";
        FrontEndUIForm* form = Build<FrontEndUIForm>(node);
        ASSERT_NE(nullptr, form);
        EXPECT_FLOAT_EQ(c.alpha, form->m_backgroundAlpha);
        EXPECT_EQ(c.tile, form->m_tile);
        EXPECT_EQ(c.border, form->m_borderSize);
        EXPECT_EQ(FrontEndUIForm::k_backgroundTexture, form->m_uTextureHash) << "the node's own texture is ignored";
        EXPECT_EQ(FrontEndUIForm::k_defaultFont, form->m_uFontHash);
    }
    FrontEndUIForm* form = Build<FrontEndUIForm>(Panel("kestaform", 0, 0, 512, 256, {{"fontoverride", "panelfont"}}));
    ASSERT_NE(nullptr, form);
    EXPECT_EQ(KeNameHash("panelfont"), form->m_uFontHash);
}

TEST_F(FrontEndUIFormTest, TiledBackgroundRepeatsTheWholeTexture)
{
    // Repeats are size / texture size x tile: 512 / 256 x 2 = 4 across and 256 / 256 x 2 = 2 down.
    // A texture height of 0 must give 0 repeats instead of a division by zero.
    ExpectRect(KeUIRect(0, 0, 4, 2), FrontEndUIForm::TiledUV(KeUIRect(0, 0, 512, 256), 2.0f, 256, 256));
    ExpectRect(KeUIRect(0, 0, 4, 0), FrontEndUIForm::TiledUV(KeUIRect(0, 0, 512, 256), 2.0f, 256, 0));
    FrontEndUIForm* form = BuildInParent(Panel("kestaform", 0, 0, 512, 256, {{"tile", "2"}}));
    ASSERT_NE(nullptr, form);
    Frame();
    const auto backgrounds = m_draws.QuadsOf(FrontEndUIForm::k_backgroundTexture);
    ASSERT_EQ(1u, backgrounds.size());
    ASSERT_TRUE(backgrounds[0]->hasUv);
    ExpectRect(KeUIRect(0, 0, 4, 2), backgrounds[0]->uv);
}

TEST_F(FrontEndUIFormTest, TitleBarAndBorderFollowTheTitleAndExpandFlags)
{
    AddText("title_id", "Garage");
    AddText("empty_id", "");
    AddTexture("title_icon", 40, 20);
    struct Case
    {
        const char* text;
        std::vector<std::pair<std::string, std::string>> properties;
        bool bar;
        bool title;
    };
    // A bar appears when the title text is not empty or when forcetitle asks for one. The third
    // row therefore has a bar and an icon but no text.
    const Case cases[] = {
        {"title_id", {{"titlesize", "40"}, {"bordersize", "3"}}, true, true},
        {"empty_id", {{"titlesize", "40"}, {"bordersize", "3"}}, false, false},
        {"empty_id", {{"titlesize", "40"}, {"bordersize", "3"}, {"forcetitle", "1"}, {"iconid", "title_icon"}},
         true, false},
        {"title_id", {{"titlesize", "40"}, {"bordersize", "3"}, {"expandborder", "1"}}, true, true},
    };
    for (const Case& c : cases)
    {
        std::vector<std::pair<std::string, std::string>> properties = c.properties;
        properties.emplace_back("fontoverride", "panelfont");
        Node node = Panel("kestaform", 100, 50, 400, 300, properties);
        node.m_text = c.text;
        FrontEndUIForm* form = BuildInParent(node);
        ASSERT_NE(nullptr, form);
        Frame();
        const bool expand = form->m_expandBorder != 0;
        SCOPED_TRACE(std::string(c.text) + (expand ? " expanded" : ""));
        // Untextured quads: the bar and its line when a bar shows, then four strips.
        std::vector<const PanelDrawRecorder::Quad*> plain = m_draws.QuadsOf(0);
        ASSERT_EQ(c.bar ? 6u : 4u, plain.size());
        if (c.bar)
        {
            // A normal border lies inside the form, so the bar starts at 3, 3 and is 400 - 2 x 3 =
            // 394 wide. An expanded border lies outside and leaves the bar the full 400.
            const KeUIRect bar = expand ? KeUIRect(0, 0, 400, 40) : KeUIRect(3, 3, 394, 40);
            ExpectRect(bar, plain[0]->rect);
            // The bar is black at 0.3, multiplied by the parent's 0.4 to give 0.12.
            ExpectColour(Colour(0, 0, 0, 0.3f * 0.4f), plain[0]->colours[0], 3e-3f);
            // The line is the last unit of the 40-unit bar, hence the offset of 39.
            ExpectRect(KeUIRect(bar.x, bar.y + 39, bar.width, 1), plain[1]->rect);
        }
        ASSERT_EQ(c.title ? 1u : 0u, m_draws.m_texts.size());
        if (c.title)
            ExpectColour(Colour(1, 1, 1, 0.4f), m_draws.m_texts[0].colour, 3e-3f);
        const auto icons = m_draws.QuadsOf(KeNameHash("title_icon"));
        if (form->m_titleIconHash == KeNameHash("title_icon"))
        {
            ASSERT_EQ(1u, icons.size());
            // The icon is 40 by 20, twice as wide as high, which at a title size of 40 makes 80
            // across. Its height is one less than the bar's, and it begins one unit in from the
            // bar's corner.
            ExpectRect(KeUIRect(4, 4, 80, 39), icons[0]->rect);
            // The icon fades from full to nothing between these two corners, and the parent's 0.4
            // does not enter into it.
            EXPECT_EQ(1.0f, icons[0]->colours[0].c[3]);
            EXPECT_EQ(0.0f, icons[0]->colours[1].c[3]);
        }
        // Counting from the end finds the left strip whether or not a bar and its line were drawn
        // first.
        const PanelDrawRecorder::Quad& left = *plain[plain.size() - 4];
        // Expanded, the left strip also covers both corners: it starts at -3 and is 300 + 2 x 3 =
        // 306 high. The bottom strip then needs just the form's own width of 400.
        ExpectRect(expand ? KeUIRect(-3, -3, 3, 306) : KeUIRect(0, 0, 3, 300), left.rect);
        // Each strip runs from black to white across its corners, with the parent's alpha on both.
        ExpectColour(Colour(0, 0, 0, 0.4f), left.colours[0], 3e-3f);
        ExpectColour(Colour(1, 1, 1, 0.4f), left.colours[2], 3e-3f);
        const PanelDrawRecorder::Quad& bottom = *plain[plain.size() - 1];
        ExpectRect(expand ? KeUIRect(0, 300, 400, 3) : KeUIRect(0, 297, 400, 3), bottom.rect);
    }
}

TEST_F(FrontEndUIFormTest, FormAtTheRootTakesItsOwnAlpha)
{
    Node node = Panel("kestaform", 0, 0, 400, 300);
    node.m_colour[3] = 51;   // 0.2
    FrontEndUIForm* form = Build<FrontEndUIForm>(node);
    ASSERT_NE(nullptr, form);
    // Keeps the form alive once its parent lets go of it.
    KeCoreRefPtr<KeUIControlBase> held(form);
    form->RemoveFromParent(0);
    form->StartTraverseUpdate(0.0f);
    form->OnRender();
    // Compares addresses, so the form must return its own final colour object and not an equal
    // copy.
    EXPECT_EQ(&form->m_finalColour, &form->GetFrameColour());
}
}  // namespace
