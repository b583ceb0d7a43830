/*
 * Lets a test build a control tree from a layout description, run frames of it and check the draw
 * requests it makes. Build writes the description into an in-memory pack, registers it, creates
 * the tree and hooks the recorder to its canvas; Frame then empties the recorder, updates and
 * draws, so that checks see one frame's draws. Two separate scopes open the save data and the
 * global overlay for panels that need them. They work through process-wide managers, so a scope
 * has to outlive the panel code that uses it.
 */
#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRenderer.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "tests/engine/ui/KeUITestFont.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Every draw request of a canvas, as the panels make them.
class PanelDrawRecorder : public KeUIRenderer::Recorder
{
public:
    typedef KeUIRenderer::Colour Colour;
    // A copy of the request, since the recorder is handed pointers. hasUv tells a quad drawn
    // without a uv rectangle from one whose rectangle happens to equal the default.
    struct Quad
    {
        KeUIRect rect;
        Colour colours[4];
        unsigned int texture = 0;
        bool hasUv = false;
        KeUIRect uv;
    };
    // uvs holds a u, v pair for each corner in turn: corner 2 has its u at index 4 and its v at
    // index 5.
    struct Triangle
    {
        KeVector4 points[3];
        float uvs[6] = {};
        Colour colours[3];
        unsigned int texture = 0;
    };
    // text is handy for comparing ASCII labels; units keeps the exact characters, which text loses
    // for other scripts.
    struct Text
    {
        std::string text;   // ASCII units as themselves, others as '?'
        KeStringT<unsigned short> units;
        Colour colour;
        KeUIRect rect;
        unsigned int flags = 0;
    };

    // The matrix and the last rectangle are not recorded, so rect is in the coordinates the
    // control passed and not moved by any transform. colours must point to four entries, while uv
    // may be null.
    void OnQuad(const KeMatrix4&, const KeUIRect& rect, const Colour* colours, unsigned int texture,
                const KeUIRect* uv, const KeUIRect*) override
    {
        Quad quad;
        quad.rect = rect;
        for (int i = 0; i < 4; ++i)
            quad.colours[i] = colours[i];
        quad.texture = texture;
        quad.hasUv = uv != nullptr;
        if (uv)
            quad.uv = *uv;
        m_quads.push_back(quad);
    }
    void OnTriangle(const KeMatrix4&, const KeVector4* points, const float* uvs, const Colour* colours,
                    unsigned int texture) override
    {
        Triangle triangle;
        for (int i = 0; i < 3; ++i)
        {
            triangle.points[i] = points[i];
            triangle.colours[i] = colours[i];
            triangle.uvs[2 * i] = uvs[2 * i];
            triangle.uvs[2 * i + 1] = uvs[2 * i + 1];
        }
        triangle.texture = texture;
        m_triangles.push_back(triangle);
    }
    // Text, rectangle and flags are copied at the time of the draw, so a later change to the
    // control's font string does not alter the record.
    void OnFont(const KeUIFontString& text, const Colour& colour) override
    {
        m_texts.push_back({KeUITestNarrow(text.m_text), text.m_text, colour, text.m_rect, text.m_uFlags});
    }
    void Clear()
    {
        m_quads.clear();
        m_triangles.clear();
        m_texts.clear();
    }
    // Returns the matching quads in draw order. The pointers lead into m_quads, so they are good
    // until the next quad is recorded or Clear runs; use them before the next Frame.
    std::vector<const Quad*> QuadsOf(unsigned int texture) const
    {
        std::vector<const Quad*> found;
        for (const Quad& quad : m_quads)
            if (quad.texture == texture)
                found.push_back(&quad);
        return found;
    }

    std::vector<Quad> m_quads;
    std::vector<Triangle> m_triangles;
    std::vector<Text> m_texts;
};

// A 1280 x 720 canvas with the game's control types, a test font named
// "panelfont", texture entries of chosen pixel sizes and texts by id; layouts
// are written into in-memory packs. Methods say what they build.
class FrontEndPanelTest : public ::testing::Test
{
protected:
    typedef KeUIControlBase::Colour Colour;
    typedef KeUIResourceLayout::SourceNode Node;

    // The control types and the font are registered before any layout is built, because layout
    // nodes refer to both by name.
    FrontEndPanelTest()
    {
        FrontEndUIControlTypes::Register();
        m_font.SetName("panelfont");
        KeUIManager::RegisterFont(m_font.GetForRegistration(), 0, nullptr, 0, nullptr);
    }
    // The tree is let go first, while the font and textures its controls use are still registered.
    // The entries must leave the manager here too, since it was given their addresses and
    // m_entries is destroyed right after this body.
    ~FrontEndPanelTest() override
    {
        if (m_tree)
            m_tree->RemoveFromParent(1);
        // Without this the tree would live on until the members are destroyed, after the font has
        // been unregistered.
        m_tree = KeCoreRefPtr<KeUIControlBase>();
        KeUIManager::UnregisterFont(m_font.GetForRegistration(), 0, nullptr, 0, nullptr);
        for (unsigned int hash : m_textureHashes)
            g_pKeUIManager->RemoveTexture(hash);
    }

    // A texture entry of that size under the name's hash (or the hash itself).
    void AddTexture(unsigned int hash, unsigned int width, unsigned int height)
    {
        // The manager is given the entry's address, and growing a deque at its end does not move
        // the elements already there.
        m_entries.emplace_back();
        KeUIManager::TextureEntry& entry = m_entries.back();
        entry.m_uWidth = width;
        entry.m_uHeight = height;
        entry.m_fRight = 1.0f;
        entry.m_fBottom = 1.0f;
        entry.m_uResident = 1;
        g_pKeUIManager->AddTexture(hash, &entry);
        m_textureHashes.push_back(hash);
    }
    void AddTexture(const char* name, unsigned int width, unsigned int height)
    {
        AddTexture(KeNameHash(name), width, height);
    }
    // A dynamic string: the UI manager's first place to look for a text id.
    void AddText(unsigned int id, const char* utf8)
    {
        std::vector<unsigned short> units = KeUITestText(utf8);
        // AddDynamicString gets a pointer and no length, so the text has to end in a zero unit.
        units.push_back(0);
        g_pKeUIManager->AddDynamicString(id, units.data());
    }
    void AddText(const char* id, const char* utf8) { AddText(KeNameHash(id), utf8); }

    // Builds the layout under a canvas root and keeps the tree; the first
    // control of the root is returned, as type T (null when it is not one).
    template <class T>
    T* Build(const Node& panel)
    {
        Node root = CanvasRoot();
        root.m_children.push_back(panel);
        // The extra 0 picks the overload below, which takes a whole root node.
        return Build<T>(root, 0);
    }
    // The 1280 x 720 canvas every test tree hangs from.
    static Node CanvasRoot()
    {
        Node root;
        root.m_name = "root";
        root.m_type = "canvas";
        root.m_fWidth = 1280.0f;
        root.m_fHeight = 720.0f;
        return root;
    }
    // Builds from a complete root, for tests that need more than one panel or a root of their own.
    // The unnamed int just sets this overload apart from the one above. The result is the root's
    // first child as T, or null when creation fails, there is no child or it has another type.
    template <class T>
    T* Build(const Node& root, int)
    {
        KeResourceChunkWriter writer;
        std::string error;
        // Earlier packs stay in m_packs, so the count gives each build a fresh name: l0 for the
        // first in a test, l1 for the second.
        const std::string name = "paneltest.layout.l" + std::to_string(m_packs.size());
        EXPECT_TRUE(KeUIResourceLayout::WriteChunk(writer, name.c_str(), root, error)) << error;
        m_packs.push_back(std::make_unique<KeUITestPack>(writer));
        EXPECT_TRUE(m_packs.back()->Register()) << m_packs.back()->GetError();
        if (m_tree)
            m_tree->RemoveFromParent(1);
        m_tree = g_pKeUIManager->CreateFromLayout(name.c_str(), nullptr);
        if (!m_tree)
            return nullptr;
        m_canvas = dynamic_cast<KeUIControlCanvas*>(m_tree.Get());
        // Each tree brings its own canvas and renderer, so the recorder has to be hooked up again
        // at each build.
        if (m_canvas)
            m_canvas->GetRenderer().SetRecorder(&m_draws);
        return dynamic_cast<T*>(m_tree->GetFirstChild());
    }
    // Describes one control and builds nothing yet; pass the node to Build or add it to a root's
    // children. The properties are name and value strings, as a layout holds them.
    static Node Panel(const char* type, float x, float y, float w, float h,
                      std::vector<std::pair<std::string, std::string>> properties = {})
    {
        Node node;
        node.m_name = "panel";
        node.m_type = type;
        node.m_fX = x;
        node.m_fY = y;
        node.m_fWidth = w;
        node.m_fHeight = h;
        // Has to match the name the constructor gives m_font.
        node.m_font = "panelfont";
        node.m_properties = std::move(properties);
        return node;
    }
    // One frame: the tree's update and draw, the draws recorded afresh.
    void Frame(float dt = 0.0f)
    {
        m_draws.Clear();
        // The update comes before the draw, so what it changes shows in this frame's record. With
        // the default dt of 0 no time passes.
        m_tree->StartTraverseUpdate(dt);
        m_tree->StartTraverseRender();
    }

    static void ExpectColour(const Colour& expected, const Colour& actual, float tolerance = 1e-4f)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.c[c], actual.c[c], tolerance) << "channel " << c;
    }
    static void ExpectRect(const KeUIRect& expected, const KeUIRect& actual, float tolerance = 1e-3f)
    {
        EXPECT_NEAR(expected.x, actual.x, tolerance);
        EXPECT_NEAR(expected.y, actual.y, tolerance);
        EXPECT_NEAR(expected.width, actual.width, tolerance);
        EXPECT_NEAR(expected.height, actual.height, tolerance);
    }

    // Declared first, so it is built before the constructor's body needs the UI manager and
    // destroyed after all the other members.
    KeUITestManagers m_managers;
    KeUITestFont m_font;
    std::deque<KeUIManager::TextureEntry> m_entries;
    std::vector<unsigned int> m_textureHashes;
    std::vector<std::unique_ptr<KeUITestPack>> m_packs;
    KeCoreRefPtr<KeUIControlBase> m_tree;
    // Borrowed from m_tree, so it is good for as long as that tree is.
    KeUIControlCanvas* m_canvas = nullptr;
    // The canvas renderer keeps a pointer to this. Members are destroyed in reverse order, this
    // one before m_tree, which is one more reason for the destructor to release the tree itself.
    PanelDrawRecorder m_draws;
};

#include "engine/resource/KeFileManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/VehicleCamera.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

// A new save in a documents folder of the test's own, a fixed clock and the
// time zone fixed to UTC, as the save-data tests set them up; closed again in
// reverse.
class PanelSaveScope
{
public:
    explicit PanelSaveScope(uint64_t now)
    {
        // gtest has a current test only while one runs, so the scope must be made inside a test or
        // its fixture. Suite and test name together give each test its own folder.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::string(KE_TEST_BUILD_DIR) + "/frontend-test/" + info->test_suite_name() + "." + info->name();
        // Clears what an earlier run of the same test left, so that the load below finds no old
        // save.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ.
        tzset();
        m_services.SetFixedTime(now);
        // The services are a member of this scope and are registered by address; they are in
        // place, with their clock fixed, before the save manager opens.
        GameSaveDataServices::SetCurrent(&m_services);
        // The statics are set on each construction, so a test does not depend on what an earlier
        // one left in them. Types 2, 3 and 4 are supported, and the default, 3, is one of them.
        for (uint32_t i = 0; i < VehicleCamera::k_TYPE_COUNT; ++i)
            VehicleCamera::ms_bSupported[i] = (i == 2 || i == 3 || i == 4) ? 1u : 0u;
        VehicleCamera::ms_eDefaultGameType = 3;
        // The order matters: the file manager has to exist before its documents path can be set,
        // and the path has to point at the test's folder before the save data is loaded.
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetDocumentsPath(m_dir.c_str());
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->LoadLocalData(nullptr);
    }
    ~PanelSaveScope()
    {
        // The save manager closes while the file manager and the services are still there for it.
        GameSaveDataManager::Close();
        KeFileManager::Close();
        GameSaveDataServices::SetCurrent(nullptr);
    }
    // A copy's destructor would close the managers a second time.
    PanelSaveScope(const PanelSaveScope&) = delete;
    PanelSaveScope& operator=(const PanelSaveScope&) = delete;

    GameSaveData& Save() { return *g_pGameSaveDataManager->GetSaveData(); }
    GameSaveDataServices& Services() { return m_services; }

private:
    std::string m_dir;
    GameSaveDataServices m_services;
};

// The global overlay, for the message boxes panels open; closed again at the end.
class PanelOverlayScope
{
public:
    PanelOverlayScope()
    {
        // Open comes first, as Init is called through the global pointer.
        GlobalUI::Open();
        g_pGlobalUI->Init();
    }
    ~PanelOverlayScope() { GlobalUI::Close(); }
    PanelOverlayScope(const PanelOverlayScope&) = delete;
    PanelOverlayScope& operator=(const PanelOverlayScope&) = delete;

    GlobalUIModalScreen& Modal() { return *g_pGlobalUI->GetModal(); }
    // The boxes queued so far as (title, text, type).
    std::vector<std::vector<unsigned int>> Boxes()
    {
        // Each box is a row of three numbers, its type cast to unsigned to fit beside the two ids,
        // so a test can compare the whole queue with a braced list. The result is empty when no
        // box is queued.
        std::vector<std::vector<unsigned int>> boxes;
        for (unsigned int i = 0; i < Modal().GetCount(); ++i)
        {
            const GlobalUIModalScreen::Message& box = Modal().GetMessage(i);
            boxes.push_back({box.m_uTitle, box.m_uText, unsigned(box.m_eType)});
        }
        return boxes;
    }
};
