/*
 * Checks the table that ties layout type names to control classes by building small layouts and
 * looking at what comes out. Each name in the table is built in some letter case and tested for
 * its class, and a name outside the table has to give a plain base control. The later tests cover
 * the rules around that path: which registration of a name counts, which of two equal properties
 * is kept, and how a subtree is left out while a layout is created.
 */
#include "game/frontend/FrontEndUIControlTypes.h"

#include "game/frontend/FrontEndUIBackground.h"
#include "game/frontend/FrontEndUIButton.h"
#include "game/frontend/FrontEndUICarClass.h"
#include "game/frontend/FrontEndUIDifficulty.h"
#include "game/frontend/FrontEndUIForm.h"
#include "game/frontend/FrontEndUIFuel.h"
#include "game/frontend/FrontEndUIGlobeViewport.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/frontend/FrontEndUIMessageInfo.h"
#include "game/frontend/FrontEndUIOptions.h"
#include "game/frontend/FrontEndUIProfile.h"
#include "game/frontend/FrontEndUIRepairCar.h"
#include "game/frontend/FrontEndUISocialButton.h"
#include "game/frontend/FrontEndUIStats.h"
#include "game/frontend/FrontEndUISurface.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/hud/HUDMessageStack.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

#include <functional>
#include <typeinfo>

namespace
{
class FrontEndUIControlTypesTest : public FrontEndPanelTest
{
};

TEST_F(FrontEndUIControlTypesTest, SeventeenNamesInOrderEachMakeItsClassWhateverTheLetterCase)
{
    struct Case
    {
        const char* layoutType;
        std::function<bool(KeUIControlBase*)> isClass;
    };
    // The argument is a typed null pointer that only carries a class and is never followed. The
    // inner lambda captures nothing: decltype supplies the pointer type for the cast, so every row
    // of the table can share one function type.
    auto is = [](auto* typed) { return [](KeUIControlBase* c) { return dynamic_cast<decltype(typed)>(c) != nullptr; }; };
    // The rows must stand in the same order as k_names, because the loop compares both by index.
    // The mixed-case spellings show that lookup ignores case.
    const Case cases[] = {
        {"kestaleaderboard", is((FrontEndUILeaderboard*)nullptr)},
        {"KestaFriendInfo", is((FrontEndUIMessageInfo*)nullptr)},
        {"kestastats", is((FrontEndUIStats*)nullptr)},
        {"KestaFuel", is((FrontEndUIFuel*)nullptr)},
        {"kestamessagestack", is((HUDMessageStack*)nullptr)},
        {"kestasurface", is((FrontEndUISurface*)nullptr)},
        {"kestaprofile", is((FrontEndUIProfile*)nullptr)},
        {"KESTABUTTON", is((FrontEndUIButton*)nullptr)},
        {"kestabackground", is((FrontEndUIBackground*)nullptr)},
        {"kestatuning", is((FrontEndUITuning*)nullptr)},
        {"kestaoptions", is((FrontEndUIOptions*)nullptr)},
        {"kestasocialbutton", is((FrontEndUISocialButton*)nullptr)},
        {"kestadifficulty", is((FrontEndUIDifficulty*)nullptr)},
        {"kestaform", is((FrontEndUIForm*)nullptr)},
        {"repaircar", is((FrontEndUIRepairCar*)nullptr)},
        {"carclass", is((FrontEndUICarClass*)nullptr)},
        {"globeviewport", is((FrontEndUIGlobeViewport*)nullptr)},
    };
    // Has to stop the test, since the loop below runs to k_count and would read past a shorter
    // table.
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), size_t(FrontEndUIControlTypes::k_count));
    for (unsigned int i = 0; i < FrontEndUIControlTypes::k_count; ++i)
    {
        SCOPED_TRACE(cases[i].layoutType);
        std::string lower = cases[i].layoutType;
        // k_names is compared in lower case. The cast to unsigned char matters because tolower is
        // undefined for negative char values.
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower, FrontEndUIControlTypes::k_names[i]);
        KeUIControlBase* control = Build<KeUIControlBase>(Panel(cases[i].layoutType, 0, 0, 100, 50));
        ASSERT_NE(nullptr, control);
        EXPECT_TRUE(cases[i].isClass(control));
    }
    KeUIControlBase* plain = Build<KeUIControlBase>(Panel("kestanothing", 0, 0, 100, 50));
    ASSERT_NE(nullptr, plain);
    // Compares the exact type, as a dynamic_cast to the base would also accept any of the derived
    // controls.
    EXPECT_EQ(typeid(KeUIControlBase), typeid(*plain));
}

TEST_F(FrontEndUIControlTypesTest, FirstRegistrationOfANameWins)
{
    // Other tests here build controls without calling Register, so kestafuel is already taken at
    // this point. Neither this attempt with another class nor the repeated Register may replace
    // it.
    g_pKeUIManager->AddControlCreation<FrontEndUIForm>("kestafuel");
    FrontEndUIControlTypes::Register();
    EXPECT_NE(nullptr, Build<FrontEndUIFuel>(Panel("kestafuel", 0, 0, 100, 50)));
}

TEST_F(FrontEndUIControlTypesTest, LastPropertyWinsEmptyNameIsNoTextureAndExclusionDropsSubtree)
{
    AddTexture("seg_a", 8, 8);
    AddTexture("seg_b", 8, 8);
    FrontEndUIFuel* fuel = Build<FrontEndUIFuel>(
        Panel("kestafuel", 0, 0, 100, 50, {{"fueltexture", "seg_a"}, {"fueltexture", "seg_b"}}));
    ASSERT_NE(nullptr, fuel);
    EXPECT_EQ(KeNameHash("seg_b"), fuel->m_fuelTextureHash);
    // An empty name reads as no texture: the hash becomes 0xFFFFFFFF and the segment width stays
    // 0.
    fuel = Build<FrontEndUIFuel>(Panel("kestafuel", 0, 0, 100, 50, {{"fueltexture", ""}}));
    ASSERT_NE(nullptr, fuel);
    EXPECT_EQ(0xFFFFFFFFu, fuel->m_fuelTextureHash);
    EXPECT_EQ(0.0f, fuel->m_segmentWidth);

    Node form = Panel("kestaform", 0, 0, 400, 300);
    form.m_name = "window";
    Node inner = Panel("kestabutton", 10, 10, 50, 20);
    inner.m_name = "inner";
    form.m_children.push_back(inner);
    Node root = CanvasRoot();
    root.m_children.push_back(form);
    Node other = Panel("kestabutton", 500, 10, 50, 20);
    other.m_name = "other";
    root.m_children.push_back(other);
    // Build makes the layout available under a generated name. The index of the newest pack then
    // gives that name, so the same layout can be created again with an exclusion list.
    ASSERT_NE(nullptr, Build<KeUIControlBase>(root, 0));
    const std::string name = "paneltest.layout.l" + std::to_string(m_packs.size() - 1);
    // The list goes in without a length and is closed by 0.
    const unsigned int excluded[] = {KeNameHash("window"), 0};
    KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout(name.c_str(), excluded);
    ASSERT_TRUE(tree);
    EXPECT_EQ(nullptr, tree->FindFirstDecendantByName("window"));
    // Only the window is listed, so its child has to vanish with it while the sibling control
    // stays.
    EXPECT_EQ(nullptr, tree->FindFirstDecendantByName("inner"));
    EXPECT_NE(nullptr, tree->FindFirstDecendantByName("other"));
    // This second tree was not made through Build, so the test detaches it itself.
    tree->RemoveFromParent(1);
}
}  // namespace
