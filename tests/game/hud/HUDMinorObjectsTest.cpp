/*
 * Checks five small HUD objects against layouts built in memory: the damage display, the attract
 * text, the camera choice, the graphics detection panel and the minimap. The fixture registers the
 * layouts, and a test picks its own by the name it gives the constructor. State goes in through a
 * HUDSubject, a HUDLink or an exposed variable, and the test then reads back the controls, the
 * object's own fields or the link's log. Objects start hidden, so a test that needs Update to
 * reach the controls first shows the object with SetTargetAlpha(1.0f, 1).
 */
#include "game/hud/HUDObjAttractMode.h"
#include "game/hud/HUDObjCameraSelect.h"
#include "game/hud/HUDObjDamage.h"
#include "game/hud/HUDObjGraphicsDetect.h"
#include "game/hud/HUDObjMinimap.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsVariable.h"
#include "game/hud/HUDLink.h"
#include "game/track/HUDSubject.h"
#include "tests/game/hud/HUDTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct DamagedSubject : public HUDSubject
{
    // A type of 15 or more reads as undamaged instead of running past the array.
    float OnGetDamage(unsigned int type) override { return type < 15 ? m_damage[type] : 0.0f; }
    // Type 10 alone is turned, by a fixed 30 degrees whatever its damage, so the rotation is
    // checked apart from the tint.
    float OnGetDamageRotationDegs(unsigned int type) override { return type == 10 ? 30.0f : 0.0f; }
    float m_damage[15] = {};
};

class CameraLink : public HUDLink
{
public:
    unsigned int GetWorldExists() override { return 1; }
    // std::to_string writes six decimals, so the first four characters keep two of them: 1.75
    // gives "1.75" and 1 gives "1.00".
    void BlendToChosenCamera(float seconds) override { m_log.push_back("blend " + std::to_string(seconds).substr(0, 4)); }
    void SetChosenCamera(unsigned int type) override { m_log.push_back("choose " + std::to_string(type)); }
    void QueueQuitToMainMenu() override { m_log.push_back("quit"); }
    std::vector<std::string> m_log;
};

class HUDMinorObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HUDTestContent content;
        HUDTestContent::Node damage = HUDTestContent::Canvas("damage");
        // Indices 0 to 13 get a control and index 14 gets none, so the damage test can see that a
        // part missing from the layout stays null.
        for (unsigned int i = 0; i < 14; ++i)
            damage.m_children.push_back(HUDTestContent::MakeNode(HUDObjDamage::k_CONTROL_NAMES[i], "image"));
        content.AddLayout("damage", damage);
        HUDTestContent::Node select = HUDTestContent::Canvas("camera_select");
        content.AddLayout("camera_select", select);
        HUDTestContent::Node detect = HUDTestContent::Canvas("gfx_detect");
        HUDTestContent::Node panel = HUDTestContent::MakeNode("gfxdetect", "image");
        panel.m_children.push_back(HUDTestContent::MakeNode("spinload", "image"));
        detect.m_children.push_back(panel);
        content.AddLayout("gfx_detect", detect);
        HUDTestContent::Node attract = HUDTestContent::Canvas("attract");
        attract.m_children.push_back(HUDTestContent::MakeNode("txt", "text"));
        content.AddLayout("attract_mode_top", attract);
        content.AddLayout("minimap", HUDTestContent::Canvas("minimap"));
        HUDTestContent::Node sized = HUDTestContent::Canvas("minimap");
        // With a width of 200 on a screen 1280 wide, x 540 is the centred place: (1280 - 200) / 2.
        sized.m_children.push_back(HUDTestContent::MakeNode("minimap_image", "image", 540, 20, 200, 150));
        content.AddLayout("minimap_sized", sized);
        m_pack = content.Register();
        // Points at the live value behind the exposed variable, so a test changes the flash period
        // by writing through it.
        m_flash = static_cast<float*>(KeExposedVarsManager::GetInstance()->FindVariable("Game/HUD/Attract/Flash")->m_pValue);
    }
    void TearDown() override
    {
        // A test's link is a local that is gone by now, so the static pointer must be cleared
        // before anything else reads it.
        HUDLink::ms_pLink = nullptr;
        *m_flash = 1.0f;
    }

    // Declared before the pack, so the pack is destroyed first, while the managers still exist.
    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    float* m_flash = nullptr;
};
}  // namespace

TEST_F(HUDMinorObjectsTest, DamageTintsEachPartFromWhiteThroughYellowAndOrangeToRed)
{
    // White loses its blue up to 0.3, then green falls to a half at 0.6 and to 0 at 1. So 0.15 is
    // halfway to yellow with blue 0.5, and 0.45 is halfway to orange with green 0.75. Damage
    // outside 0 to 1 takes the colour of the nearer end.
    const struct
    {
        float m_fDamage;
        float m_rgb[3];
    } k_CASES[] = {{0.0f, {1, 1, 1}},  {0.15f, {1, 1, 0.5f}}, {0.3f, {1, 1, 0}},      {0.45f, {1, 0.75f, 0}},
                   {0.6f, {1, 0.5f, 0}}, {1.0f, {1, 0, 0}},     {3.0f, {1, 0, 0}},       {-1.0f, {1, 1, 1}}};
    for (const auto& c : k_CASES)
    {
        float rgb[3];
        HUDObjDamage::GetDamageColour(c.m_fDamage, rgb);
        for (unsigned int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.m_rgb[i], rgb[i], 1e-5f) << c.m_fDamage << " channel " << i;
    }

    DamagedSubject subject;
    subject.m_damage[0] = 0.3f;
    HUDObjDamage damage("damage");
    damage.m_pSubject = &subject;
    // An alpha that is neither 0 nor 1 shows that the tint writes only red, green and blue.
    damage.m_parts[0]->m_colour.c[3] = 0.7f;
    damage.SetTargetAlpha(1.0f, 1);
    damage.Update(0.1f);
    EXPECT_EQ(0.0f, damage.m_parts[0]->m_colour.c[2]) << "the engine is yellow";
    EXPECT_EQ(0.7f, damage.m_parts[0]->m_colour.c[3]) << "the part keeps its alpha";
    // The subject answers in degrees and the control turns in radians: 30 degrees is about 0.5236.
    EXPECT_NEAR(30.0f * 0.017453292f, damage.m_parts[10]->m_localTransform.m_fRotation, 1e-6f);
    EXPECT_EQ(nullptr, damage.m_parts[14]);
}

TEST_F(HUDMinorObjectsTest, TheAttractTextFlashesForHalfEachPeriodAndShowsSteadilyWithoutOne)
{
    HUDObjAttractMode attract("attract_mode_top");
    ASSERT_NE(nullptr, attract.m_text.Get());
    attract.SetTargetAlpha(1.0f, 1);
    const struct
    {
        // Times count from the start, while Update takes the step since the last one. With a
        // period of 1 second, 0.45 is in the visible half and 0.55 in the hidden one, and 1.05 has
        // wrapped round to 0.05.
        float m_fTime;
        unsigned int m_uVisible;
    } k_TIMES[] = {{0.1f, 1}, {0.45f, 1}, {0.55f, 0}, {0.95f, 0}, {1.05f, 1}, {1.6f, 0}};
    float t = 0.0f;
    for (const auto& s : k_TIMES)
    {
        attract.Update(s.m_fTime - t);
        t = s.m_fTime;
        EXPECT_EQ(s.m_uVisible, attract.m_text->m_uVisible) << s.m_fTime;
    }
    for (float period : {0.0f, -2.0f})
    {
        *m_flash = period;
        // 100 frames of 0.3 s cover 30 seconds, so a text that still flashed would be caught
        // hidden.
        for (int frame = 0; frame < 100; ++frame)
        {
            attract.Update(0.3f);
            ASSERT_EQ(1u, attract.m_text->m_uVisible) << "steady with a period of " << period;
        }
    }
    *m_flash = 1.0f;
    // At 1e30 a float is too coarse to notice 1 being taken away, so a loop subtracting one period
    // at a time would never end.
    attract.Update(1e30f);
    EXPECT_LT(attract.m_flashTimer, 1.0f) << "a huge frame reduces in one step";
}

TEST_F(HUDMinorObjectsTest, TheCameraChoiceStaysAfterTwoTouchesAndAResetClearsIt)
{
    HUDObjCameraSelect select("camera_select");
    KeUITouch touch;
    select.OnTouch(touch, nullptr, KeNameHash(HUDObjCameraSelect::k_CHASE_EVENT));
    EXPECT_EQ(1u, select.m_chosen) << "chosen even without a world to change";
    CameraLink link;
    HUDLink::ms_pLink = &link;
    select.OnTouch(touch, nullptr, KeNameHash(HUDObjCameraSelect::k_CHASE_EVENT));
    select.OnTouch(touch, nullptr, KeNameHash(HUDObjCameraSelect::k_TOP_EVENT));
    // m_chosen says that a choice was made, not which one: the top camera is type 0 and the field
    // still reads 1.
    EXPECT_EQ(1u, select.m_chosen);
    select.OnReset();
    EXPECT_EQ(0u, select.m_chosen);
    // The touch made before the link was set leaves no entry. Each later touch gives a choice and
    // a 1 second blend, and the closing 1.75 second blend has no choice before it.
    const std::vector<std::string> expected = {"choose 1", "blend 1.00", "choose 0", "blend 1.00", "blend 1.75"};
    EXPECT_EQ(expected, link.m_log);
}

TEST_F(HUDMinorObjectsTest, TheDetectionSpinnerTurnsOnceASecondWhileDetectionRuns)
{
    HUDSubject subject;
    HUDObjGraphicsDetect detect("gfx_detect");
    detect.m_pSubject = &subject;
    detect.SetTargetAlpha(1.0f, 1);
    detect.Update(0.25f);
    EXPECT_EQ(0u, detect.m_panel->m_uVisible);
    EXPECT_EQ(0.0f, detect.m_angle);
    subject.m_bGraphicsDetect = 1;
    detect.Update(0.25f);
    EXPECT_EQ(1u, detect.m_panel->m_uVisible);
    // A quarter of a second is a quarter turn, pi / 2.
    EXPECT_NEAR(1.5707963f, detect.m_spinner->m_localTransform.m_fRotation, 1e-5f);
    detect.Update(1.0f);
    EXPECT_NEAR(1.5707963f, detect.m_angle, 1e-4f) << "a whole turn a second, kept below 2 pi";
}

TEST_F(HUDMinorObjectsTest, TheMinimapTakesItsImagesSizeOrDefaultsTo128AndMovesToTheSides)
{
    HUDObjMinimap bare("minimap");
    EXPECT_EQ(128u, bare.GetWidth());
    EXPECT_EQ(128u, bare.GetHeight());
    EXPECT_EQ(0u, bare.GetIsCreated()) << "no world, no track: the map stays empty";
    // Nothing is asserted here: without an image there is nothing to move, and the call must
    // simply return.
    bare.SetPositionOnSide(1);

    HUDObjMinimap sized("minimap_sized");
    ASSERT_NE(nullptr, sized.m_image);
    EXPECT_EQ(200u, sized.GetWidth());
    EXPECT_EQ(150u, sized.GetHeight());
    sized.SetPositionOnSide(0);
    // Side 0 is the right edge, 1280 - 200 = 1080, with the image centred in height, (720 - 150) /
    // 2 = 285. Side 1 below is the left edge at 0.
    EXPECT_EQ(1080.0f, sized.m_image->m_localTransform.m_fPositionX);
    EXPECT_EQ(285.0f, sized.m_image->m_localTransform.m_fPositionY);
    sized.SetPositionOnSide(1);
    EXPECT_EQ(0.0f, sized.m_image->m_localTransform.m_fPositionX);
    sized.SetPositionTopCenter();
    EXPECT_EQ(540.0f, sized.m_image->m_localTransform.m_fPositionX);
    EXPECT_EQ(20.0f, sized.m_image->m_localTransform.m_fPositionY);

    HUDSubject subject;
    subject.m_bMinimapOption = 0;
    sized.m_pSubject = &subject;
    sized.SetTargetAlpha(1.0f, 1);
    sized.Update(0.1f);
    EXPECT_EQ(0u, sized.m_image->m_uVisible) << "the player's map option hides it";
}
