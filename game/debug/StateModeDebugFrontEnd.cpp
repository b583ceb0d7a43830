/*
 * Runs the developer screen. OnUpdate draws the menu text, the pictures and the touch rectangles,
 * then hands pads and touches to the input object, which acts through ChangeRect and StepStage.
 * These change the menu, switch edit mode or push another state, and the menu passes stage edits
 * back through OnStageEdited so that the overlay can redraw its card. The window and the service
 * listening are put on by the constructor and OnReturn and taken off by OnGosub and the
 * destructor. The stage records live in the global track database, where loading writes them in
 * place, so the menu is refreshed after a load.
 */
#include "game/debug/StateModeDebugFrontEnd.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeInputManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreColourStatic.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRuntimePrims.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRendererMaterial.h"
#include "game/debug/StageTableFile.h"
#include "game/flow/GameParams.h"
#include "game/flow/KeRacingGameApp.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeTypes.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/FrontEndStageCardUI.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cmath>

namespace
{
typedef KeCoreColourStatic<KeCoreColourU8T<0, 1, 2, 3> > Colours;
typedef DebugFrontEndInput Input;

const char k_UNTEXTURED_SHADER[] = "shaderposcol2d.shader";
const char k_TEXTURED_SHADER[] = "shaderposcoluv2d.shader";
// Out of 255, so the picture and text behind a rectangle still show through its fill; the outline
// is drawn with 255.
const unsigned char k_RECT_FILL_ALPHA = 40;
// The overlay's menu background.
const unsigned int k_BACKGROUND_TEXTURE = GlobalUIKeys::BACKGROUND_TEXTURE;
// The fade's speed coming in, and coming back from a pushed state.
const float k_FADE_IN_SPEED = 1.0f;
const float k_FADE_BACK_SPEED = 4.0f;
// Long enough for the fade to move, short enough not to be seen.
const float k_APPLY_AT_ONCE = 0.0000001f;

// Without a resource manager the material is still made, on a null shader. RenderThreadCreate
// therefore tests the pass count before it touches pass 0.
KeCoreRefPtr<KeRenderMaterial> MaterialFrom(const char* shaderName)
{
    KeCoreRefPtr<KeRenderShader> shader;
    if (g_pKeResourceManager)
        shader = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>(shaderName);
    return KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(shader.Get()));
}

// May be null; OnEnter and StartGame test it and then start from zeros or skip the record.
GameSaveData* SaveData()
{
    return CurrentSaveData();
}

// Falls back to an empty string, never null, because the result goes straight into "%s" formatting
// and into the path of the stage files.
const char* AppName()
{
    const char* name = g_pApp ? g_pApp->m_params.m_name.GetText() : nullptr;
    return name ? name : "";
}

// A UI texture's rectangle as the four corners a debug quad takes.
struct QuadCorners
{
    float m_uvs[8];
};
QuadCorners Corners(const KeUIManager::TextureEntry& entry)
{
    // The order is left-top, right-top, left-bottom, right-bottom, a u and a v for each, which
    // fills the eight floats.
    return QuadCorners{{entry.m_fLeft, entry.m_fTop, entry.m_fRight, entry.m_fTop, entry.m_fLeft, entry.m_fBottom,
                        entry.m_fRight, entry.m_fBottom}};
}

// Aims the overlay's fade at 0 with the given speed and steps it once by a tiny time, so the new
// target and speed are taken up now and not at the overlay's next update. Does nothing without an
// overlay or a fade.
void SetFade(float speed)
{
    if (!g_pGlobalUI || !g_pGlobalUI->GetFade())
        return;
    GlobalUIFadeScreen* fade = g_pGlobalUI->GetFade();
    fade->m_fade.m_fTarget = 0.0f;
    fade->m_fade.m_fSpeed = speed;
    fade->UpdateFade(k_APPLY_AT_ONCE);
}
} // namespace

void RegisterDebugStates()
{
    StateBase::RegisterState(StateModeDebugFrontEnd::k_STATE_ID, &StateBase::Make<StateModeDebugFrontEnd>);
}

// The result is 1 or 2. At 300 it is still 1; 301 / 200 = 1.505 rounds up to 2, and 450 / 200 =
// 2.25 rounds up to 3 and is cut to 2.
float StateModeDebugFrontEnd::GetTextScaleFor(unsigned int pixelsPerInch)
{
    if (pixelsPerInch <= 300)
        return 1.0f;
    float scale = std::ceil(float(pixelsPerInch) / 200.0f);
    return scale < 1.0f ? 1.0f : (scale > 2.0f ? 2.0f : scale);
}

// The track database must exist before this state is made, since it is dereferenced for the menu;
// the style, lighting and vehicle databases are passed on as pointers.
StateModeDebugFrontEnd::StateModeDebugFrontEnd()
    : m_menu(*g_pTrackDatabase, g_pStyleDatabase, g_pLightingDatabase, g_pVehicleDatabase, 0), m_uEditMode(0),
      m_uView(0), m_uWindowAdded(0), m_fTextScale(1.0f)
{
    m_camera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_prims = KeCoreAllocator::New<KeSceneNodeRuntimePrims>();
    if (m_prims)
    {
        // The primitive buffer must exist before anything is drawn; the draw methods ask the node
        // for it each frame and skip their quads when there is none.
        m_prims->OnCreate(k_PRIMITIVE_CAPACITY, 0);
        if (m_scene)
            m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_prims.Get()));
    }
    m_window = KeCoreAllocator::New<KeSceneNodeWindow>();
    if (m_window)
    {
        m_window->SetNodeName("DebugFrontEnd");
        m_window->SetCamera(m_camera);
        m_window->SetScene(m_scene);
        m_window->OnCreate(KeSceneNodeWindowCreationParams());
        AddWindow();
    }
    m_untextured = MaterialFrom(k_UNTEXTURED_SHADER);
    m_textured = MaterialFrom(k_TEXTURED_SHADER);
    // Pass states are set on the render thread, so this only queues the work. The materials must
    // already be assigned here, as the task reads both members.
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &StateModeDebugFrontEnd::RenderThreadCreate);
    // Without an app the density counts as 0, which gives scale 1.
    m_fTextScale = GetTextScaleFor(g_pApp ? g_pApp->m_uPixelsPerInch : 0);
    m_menu.SetListener(this);
    // The rectangle labels are static and outlive a front end, so this puts back "Edit Tracks".
    // The second argument keeps the start from writing the stage files.
    SetEditMode(0, 1);
    if (KeRacingGameApp* app = KeRacingGameApp::ms_pInstance)
    {
        ShareDetails share;
        share.m_title = AppName();
        share.m_link = app->GetWebAddress();
        share.m_imageUrl = app->GetWebIcon();
        SetShareDetails(share);
    }
    // Comes last, so that a service calling back finds the menu, window and materials already set
    // up.
    Attach();
}

StateModeDebugFrontEnd::~StateModeDebugFrontEnd()
{
    // A destroyed front end must never hear a service again.
    Detach();
    if (m_prims)
        m_prims->RemoveFromParent(1);
    if (m_scene)
        m_scene->RemoveFromParent(1);
    if (m_window)
        m_window->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
    // Must run while m_window is still set: RemoveWindow returns early on a null window, and the
    // scene manager would keep its entry.
    RemoveWindow();
    // The task holds no reference: the state waits until it has run.
    if (g_pRenderManager && g_pRenderManager->AddTask(this, &StateModeDebugFrontEnd::RenderThreadDestroy))
        g_pRenderManager->Flush();
    else
    {
        // No task was queued, either because there is no render manager or because it refused, so
        // the materials are released on this thread.
        m_untextured = nullptr;
        m_textured = nullptr;
    }
    m_camera = nullptr;
    m_window = nullptr;
    m_prims = nullptr;
    m_scene = nullptr;
}

void StateModeDebugFrontEnd::RenderThreadCreate(KeRenderContext&)
{
    KeRenderMaterial* materials[2] = {m_untextured.Get(), m_textured.Get()};
    for (KeRenderMaterial* material : materials)
    {
        if (material && material->GetPassCount() > 0)
            material->SetPassState(0, KeRenderBlendState(k_PASS_STATE));
    }
}

void StateModeDebugFrontEnd::RenderThreadDestroy(KeRenderContext&)
{
    m_untextured = nullptr;
    m_textured = nullptr;
}

// May be called again without harm. The flag takes the scene manager's answer, so a refused window
// counts as not added and the next call tries again.
void StateModeDebugFrontEnd::AddWindow()
{
    if (m_uWindowAdded || !m_window || !g_pKeSceneManager)
        return;
    m_uWindowAdded = g_pKeSceneManager->AddWindow(k_WINDOW_ORDER, m_window);
}

// The flag makes a second call do nothing, as when the state is destroyed while another state is
// pushed over it and OnGosub has already removed the window.
void StateModeDebugFrontEnd::RemoveWindow()
{
    if (!m_uWindowAdded || !m_window || !g_pKeSceneManager)
        return;
    g_pKeSceneManager->RemoveWindow(m_window.Get());
    m_uWindowAdded = 0;
}

void StateModeDebugFrontEnd::ShowOverlay(unsigned int developer)
{
    if (!g_pGlobalUI)
        return;
    // The developer screen hides the build information and drives the pointer.
    g_pGlobalUI->SetShowBuildInfo(developer ? 0u : 1u, developer ? 1u : 0u);
    if (GlobalUIMousePointer* pointer = g_pGlobalUI->GetPointer())
        pointer->m_bEnabled = developer;
}

// Opens the menu on the rally, stage and car of the save data. Whatever is missing there stays at
// index 0.
void StateModeDebugFrontEnd::OnEnter()
{
    ShowOverlay(1);
    SetFade(k_FADE_IN_SPEED);
    m_input.Reset();
    unsigned int rally = 0, stage = 0, car = 0;
    if (const GameSaveData* data = SaveData())
    {
        if (const GameSaveDataProgress* progress = data->GetProgress())
        {
            rally = progress->m_uLastRally;
            stage = progress->m_uLastStage;
        }
        if (const GameSaveDataGarage* garage = data->GetGarage())
            car = g_pVehicleDatabase ? g_pVehicleDatabase->GetCarIndexFromHash(garage->m_uCurrentCar) : 0u;
    }
    m_menu.Build(rally, stage, car);
}

// Hands the screen to the pushed state: no service callbacks, no window, and the overlay back to
// its normal look. OnReturn undoes all three.
void StateModeDebugFrontEnd::OnGosub()
{
    Detach();
    RemoveWindow();
    ShowOverlay(0);
}

// Undoes OnGosub. The menu is not built again, so the developer's selection survives a race; only
// the spline is refreshed.
void StateModeDebugFrontEnd::OnReturn()
{
    Attach();
    ShowOverlay(1);
    m_menu.UpdateSpline();
    SetFade(k_FADE_BACK_SPEED);
    // Forgets input state from before the push, so that it cannot act on the screen that has just
    // come back.
    m_input.Reset();
    AddWindow();
}

void StateModeDebugFrontEnd::OnExit()
{
    ShowOverlay(0);
}

void StateModeDebugFrontEnd::OnUpdate()
{
    // Drawing comes before input, so a change made by this frame's input is first seen in the next
    // frame.
    DrawText();
    DrawQuads();

    Input::Pad pads[KeInputManager::k_MAX_GAMEPADS];
    unsigned int padCount = 0;
    if (g_pInputManager)
    {
        for (unsigned int i = 0; i < g_pInputManager->m_uNumGamepads && i < KeInputManager::k_MAX_GAMEPADS; ++i)
        {
            pads[padCount].m_current = g_pInputManager->m_gamepads[i].m_uButtons;
            pads[padCount].m_previous = g_pInputManager->m_gamepads[i].m_uButtonsPrev;
            ++padCount;
        }
    }
    const KeUITouch* touches = nullptr;
    unsigned int touchCount = 0;
    if (g_pKeUIManager)
    {
        // Element 0 may only be addressed when the array holds something, hence the null pointer
        // for an empty list.
        touches = g_pKeUIManager->m_touches.GetCount() ? &g_pKeUIManager->m_touches[0] : nullptr;
        touchCount = g_pKeUIManager->m_touches.GetCount();
    }
    // Drawn before the input runs, with the same m_uView that the input is given: the rectangles
    // tested are the ones on screen, even if a touch then toggles the view.
    DrawRects();
    m_input.Update(m_fFrameTime, pads, padCount, touches, touchCount, m_uView, *this);

    KeRacingGameApp* app = KeRacingGameApp::ms_pInstance;
    if (app && app->GetHasJustPressedBack(0, 1))
        app->SetAppMinimised();
}

void StateModeDebugFrontEnd::DrawText()
{
    KeRenderDebugText* text = g_pRenderManager ? g_pRenderManager->GetDebugText() : nullptr;
    if (!text)
        return;
    m_label.Sprintf("%s!", AppName());
    text->RenderText(m_label.GetText(), 2.0f, m_fTextScale, Colours::WHITE, m_fTextScale);
    KeCoreArray<DebugStageMenu::Line> lines;
    m_menu.GetLines(m_uEditMode, lines);
    for (unsigned int n = 0; n < lines.GetCount(); ++n)
    {
        // The app name takes the top, so the first line sits at row 3, or at row 6 with a text
        // scale of 2.
        const float row = float(3 + n) * m_fTextScale;
        if (lines[n].m_selected)
            text->RenderText("> ", 2.0f * m_fTextScale, row, lines[n].m_colour, m_fTextScale);
        text->RenderText(lines[n].m_text.GetText(), 4.0f * m_fTextScale, row, lines[n].m_colour, m_fTextScale);
    }
}

void StateModeDebugFrontEnd::DrawQuads()
{
    KeRenderRuntimePrimitive* primitive = m_prims ? m_prims->GetRuntimePrimitive() : nullptr;
    if (!primitive)
        return;
    const Input::HitRect& picture = Input::GetTrackPicture();
    // Turns a rectangle in 0 to 1 screen units with y down into -1 to 1 with y up. For example x
    // 0.25, y 0.25, width 0.5, height 0.5 gives px -0.5, py 0.5, pw 1, ph -1; the negative height
    // makes the quad grow downwards.
    const float px = 2.0f * picture.m_x - 1.0f, py = 2.0f * (1.0f - picture.m_y) - 1.0f;
    const float pw = 2.0f * picture.m_width, ph = -2.0f * picture.m_height;
    unsigned int pictureDrawn = 0;
    if (g_pKeUIManager)
    {
        // Held for as long as the texture entries are used, since their materials and corners are
        // read through pointers into the UI manager.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        if (KeUIManager::TextureEntry* background = g_pKeUIManager->GetTexture(k_BACKGROUND_TEXTURE))
        {
            if (background->m_material)
                KeRenderDebugPrimitive::Quad(primitive, -1.0f, 1.0f, 2.0f, -2.0f, KeCoreColourU8T<0, 1, 2, 3>(128, 128, 128, 255),
                                             background->m_material->GetMaterial(), Corners(*background).m_uvs);
        }
        // The overlay's shared stage card: the stage the menu edits, drawn
        // into its own texture.
        static const unsigned int s_cardTexture = FrontEndStageCardUI::MakeId("FULL_CARD_%u", GlobalUI::k_STAGE_CARD_NUMBER);
        if (KeUIManager::TextureEntry* card = g_pKeUIManager->GetTexture(s_cardTexture))
        {
            if (card->m_material)
            {
                KeRenderDebugPrimitive::Quad(primitive, px, py, pw, ph, Colours::WHITE, card->m_material->GetMaterial(),
                                             Corners(*card).m_uvs);
                pictureDrawn = 1;
            }
        }
    }
    // Without a card the picture's area is filled using the plain textured material, so its place
    // stays visible.
    if (!pictureDrawn)
        KeRenderDebugPrimitive::Quad(primitive, px, py, pw, ph, Colours::WHITE, m_textured, nullptr);
}

void StateModeDebugFrontEnd::DrawRects()
{
    KeRenderRuntimePrimitive* primitive = m_prims ? m_prims->GetRuntimePrimitive() : nullptr;
    KeRenderDebugText* text = g_pRenderManager ? g_pRenderManager->GetDebugText() : nullptr;
    // A missing primitive or text drops only that part, so the labels still appear without quads
    // and the other way round.
    for (unsigned int i = 0; i < Input::k_RECT_COUNT; ++i)
    {
        if (!Input::IsRectShown(i, m_uView))
            continue;
        const Input::HitRect& rect = Input::GetRect(i);
        const float x = 2.0f * rect.m_x - 1.0f;
        // The same mapping as for the picture; a rectangle of 0, 0, 1, 1 would become -1, 1, 2,
        // -2, the whole screen as the background quad has it.
        const float y = 2.0f * (1.0f - rect.m_y) - 1.0f;
        const float w = 2.0f * rect.m_width;
        const float h = -2.0f * rect.m_height;
        KeCoreColourU8T<0, 1, 2, 3> fill = rect.m_colour;
        fill.Alpha() = k_RECT_FILL_ALPHA;
        KeCoreColourU8T<0, 1, 2, 3> outline = rect.m_colour;
        outline.Alpha() = 255;
        if (primitive)
        {
            KeRenderDebugPrimitive::Quad(primitive, x, y, w, h, fill, m_untextured, nullptr);
            KeRenderDebugPrimitive::QuadLine(primitive, x, y, w, h, outline, m_untextured);
        }
        if (i == 10 || i == 12)
            m_label.Sprintf(" %s (C:%s)", rect.m_label.GetText(), "No");
        else
            m_label = rect.m_label;
        // Centres the label by its final length, suffix included. Ten characters at scale 1 move
        // the start 0.057 left of the middle; at scale 2 they move it 0.114.
        if (text)
            text->RenderTextRatio(m_label.GetText(),
                                  x + 0.5f * w - 0.0057f * m_fTextScale * float(m_label.GetLength()),
                                  y + 0.5f * h + 0.02f * m_fTextScale, rect.m_colour, m_fTextScale);
    }
}

// Changes the stage item whichever line is selected, unlike RECT_LEFT and RECT_RIGHT, which change
// the selected line.
void StateModeDebugFrontEnd::StepStage(int dir)
{
    m_menu.ChangeItem(m_menu.GetStageItem(), dir);
}

void StateModeDebugFrontEnd::ChangeRect(unsigned int rect)
{
    switch (rect)
    {
    case Input::RECT_DOWN:
        m_menu.MoveSelection(+1, m_uEditMode);
        break;
    case Input::RECT_LEFT:
        m_menu.ChangeItem(m_menu.GetSelected(), -1);
        break;
    case Input::RECT_UP:
        m_menu.MoveSelection(-1, m_uEditMode);
        break;
    case Input::RECT_RIGHT:
        m_menu.ChangeItem(m_menu.GetSelected(), +1);
        break;
    case Input::RECT_START:
        StartGame(0, 0);
        break;
    case Input::RECT_FREE_RUN:
        StartGame(1, 0);
        break;
    case Input::RECT_FRONT_END:
        GosubState(1);
        break;
    case Input::RECT_EDIT_TRACKS:
        // Relies on the mode being 0 or 1, which SetEditMode ensures; with another unsigned value
        // the subtraction could wrap.
        SetEditMode(1 - m_uEditMode, 0);
        break;
    case Input::RECT_TOGGLE_VIEW:
        m_uView = 1 - m_uView;
        break;
    case Input::RECT_TEST_SOCIAL:
        RunSocialTest(m_menu.GetItem(m_menu.GetFacebookModeItem()).m_value);
        break;
    case Input::RECT_TEST_LEADERBOARD:
        RunLeaderboardTest(m_menu.GetItem(m_menu.GetLeaderboardModeItem()).m_value);
        break;
    case Input::RECT_UPLOAD_TIMES:
        if (g_pGameLeaderboardManager)
            g_pGameLeaderboardManager->UploadOnlineLeaderboardScores();
        break;
    default:
        // 9 to 12 (videos and images) do nothing here; past 15 there is nothing.
        break;
    }
}

// Fills the race parameters from the menu, pushes the mode, gives it the parameters, and then
// records the choice in the save data.
void StateModeDebugFrontEnd::StartGame(unsigned int freeRun, unsigned int)
{
    const TrackDatabase::Zorav* rally = m_menu.GetRally();
    const TrackDatabase::Stage* stage = m_menu.GetStage();
    // A rally without stages starts nothing.
    if (!rally || !stage)
        return;
    const unsigned int rallyIndex = m_menu.GetItem(m_menu.GetZoravItem()).m_value;
    const unsigned int stageIndex = m_menu.GetItem(m_menu.GetStageItem()).m_value;
    const unsigned int carIndex = m_menu.GetItem(m_menu.GetCarItem()).m_value;
    GameParams params;
    params.m_pRally = rally;
    params.m_pStage = stage;
    // A car index past the list gives a null car, and the garage's current car is then left alone
    // further down.
    params.m_pCar = g_pVehicleDatabase && carIndex < g_pVehicleDatabase->m_cars.GetCount()
                        ? &g_pVehicleDatabase->m_cars[carIndex]
                        : nullptr;
    params.m_uLaps = stage->m_numLaps;
    // A free run overrides the stage's own game type, and this value also decides which state is
    // pushed.
    params.m_eGameType = freeRun ? StateModeTypes::FREERUN : StateModeTypes::eGameType(stage->m_gameType);

    GameSaveData* data = SaveData();
    GameSaveDataProgress* progress = data ? data->GetProgress() : nullptr;
    if (progress)
    {
        // Starts from 0 and is then refined: a rally with a cross locator gives 2, even if it has
        // a skill locator too; one with only a skill locator gives 1.
        progress->SetLastGlobalGameType(0);
        if (!rally->m_crossLocator.IsEmpty())
            progress->SetLastGlobalGameType(2);
        else if (!rally->m_skillLocator.IsEmpty())
            progress->SetLastGlobalGameType(1);
    }
    StateBase* mode = GosubState(StateModeTypes::GetGameTypeStateID(StateModeTypes::eGameType(params.m_eGameType)));
    // The parameters can only be set once the state exists. The cast gives null when the pushed
    // state is not a race mode or none was made, and the parameters are then dropped.
    if (StateModeBase* race = dynamic_cast<StateModeBase*>(mode))
        race->SetParams(params);
    if (progress)
    {
        // The stage and rally are stored as menu indices, the form in which OnEnter reads them
        // back.
        progress->m_uLastStage = stageIndex;
        progress->SetLastRally(rallyIndex);
    }
    if (data && data->GetGarage() && params.m_pCar)
        data->GetGarage()->m_uCurrentCar = params.m_pCar->m_uId;
    if (g_pGlobalUI)
    {
        if (GlobalUILoadingScreen* info = g_pGlobalUI->GetInfoScreen())
        {
            info->SetLoadStage(0);
            info->Show(0, 1);
        }
    }
}

// Acts on every call, not only on a change: passing 1 while already editing reads the files again
// over the edits made since.
void StateModeDebugFrontEnd::SetEditMode(unsigned int mode, unsigned int noSave)
{
    m_uEditMode = mode ? 1u : 0u;
    if (m_uEditMode)
    {
        LoadTracks();
        Input::SetRectLabel(Input::RECT_EDIT_TRACKS, "Save Tracks");
        return;
    }
    if (!noSave)
        SaveTracks();
    Input::SetRectLabel(Input::RECT_EDIT_TRACKS, "Edit Tracks");
    // The lines from the edit title on belong to edit mode, so a selection there moves back to the
    // stage line.
    if (m_menu.GetSelected() >= m_menu.GetEditTitle())
        m_menu.SetSelected(m_menu.GetStageItem());
}

// The 0 picks the layout of 74 fields and must match the one in LoadTracks: a line of 74 fields
// read as the 83-field layout has the wrong count and would be skipped. Messages of an earlier
// save or load are cleared first.
void StateModeDebugFrontEnd::SaveTracks()
{
    m_fileMessages.RemoveAll();
    if (g_pTrackDatabase)
        StageTableFile::SaveAll(AppName(), *g_pTrackDatabase, 0, m_fileMessages);
}

void StateModeDebugFrontEnd::LoadTracks()
{
    m_fileMessages.RemoveAll();
    if (g_pTrackDatabase)
        StageTableFile::LoadAll(AppName(), *g_pTrackDatabase, 0, m_fileMessages);
    // The load has changed the stage records beneath the menu, so its generator inputs are taken
    // again before the spline is updated.
    m_menu.UpdateTrackGenParams();
    m_menu.UpdateSpline();
}

void StateModeDebugFrontEnd::OnStageEdited(const TrackDatabase::Stage& stage, unsigned int cardFlags)
{
    // The overlay keeps its own copy of the stage; its card draws the edited
    // road again, which is the editor's picture.
    if (g_pGlobalUI)
    {
        // Assigned before the card is updated, so the overlay's copy and the card show the same
        // edit.
        g_pGlobalUI->m_stage = stage;
        g_pGlobalUI->UpdateStageCard(stage, cardFlags);
    }
}
