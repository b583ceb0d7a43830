#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tools/kepack/KePackModel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KePackShader;

// The car generator: a small low-polygon car from a short recipe, with its
// moving parts, lamps and reference points as separately named nodes, so that
// the game can turn and light each one.
//
// Manifest line (the pack is named after the car's file name, the base):
//   carmodel ENTITY generate [shape=car|trailer|missile] [outline=ENTITY]
//            [length= width= height= metres]
//            [frontaxle= rearaxle= track= hardpointy= wheelradius= wheelwidth= metres]
//            [paint=RRGGBB] [glass=RRGGBB] [trim=RRGGBB]
// writes, under the names the game looks cars up by:
//   "<base>.<base>.node.ENTITY"    the car entity (nodes below)
//   "<base>.<base>.node.OUTLINE"   the outline entity (one "ke_model_outline" node)
//   "<base>.<base>.model.NODE"     one model per drawn node
//   "<base>.<base>.material.M"     M = reflectivebody, reflectiveglass, wheelalloy,
//                                  chrome (each also as M + "full", which reflects
//                                  the cube texture), tyre, the four lamps, outline
//   "<base>.texture.shadow"        the blob shadow
//   "<base>.texture.T"             T = colour, outline, white, cubeenv, day_cube_env,
//                                  each with its second name T (the slots the game swaps)
//   "<base>.vertexdecl.carmodel"   the vertex layout of the models
// The materials draw with the shaders pack's "carmodel" and "carmodelenv"
// shaders, which must be registered before the pack.
//
// Axes: y up, the front towards +z, the car's left towards +x; the origin is
// the physics car's body origin, so the wheel nodes sit on the hard points.
// Defaults of the recipe fit the engine's rally car set-up.
//
// The same materials and textures dress two other shapes, so that what a car
// tows or is shot at by looks of a piece with it:
// - shape=trailer: a load box length x width, its top at height, on two
//   wheels ("ke_model_wheelleft", "ke_model_wheelright") on the axle at
//   rearaxle, track either side, their centres at hardpointy; a drawbar to the
//   hitch "ke_transform_hinge" at frontaxle; the box's corners
//   "ke_transform_boxmin" and "ke_transform_boxmax", and
//   "ke_transform_boxextentwidth" one wall thickness inside the latter.
// - shape=missile: a body "ke_model_missile" length long and width across,
//   nose towards +z, four fins, and "ke_transform_particles" at its tail.
namespace KePackCarModel
{
enum Shape : uint32_t
{
    SHAPE_CAR = 0,
    SHAPE_TRAILER = 1,
    SHAPE_MISSILE = 2,
};

struct Recipe
{
    Shape m_shape = SHAPE_CAR;
    float m_length = 4.3f;       // m, bumper to bumper
    float m_width = 1.72f;       // m, across the body
    float m_height = 1.4f;       // m, ground to roof
    float m_frontAxle = 1.2392f; // m, z of the front hard points
    float m_rearAxle = -1.811f;  // m, z of the rear hard points
    float m_track = 0.6758f;     // m, x of the hard points (left +, right -)
    float m_hardPointY = 0.3277f; // m, y of the hard points (the wheel centres at full droop)
    float m_wheelRadius = 0.328f; // m
    float m_wheelWidth = 0.22f;   // m
    uint32_t m_paint = 0xDC281Eu; // RRGGBB, the colour texture the game repaints
    uint32_t m_glass = 0x2A3A4Cu;
    uint32_t m_trim = 0x9A9CA2u;
};

// One node of the generated car: a drawn part (mesh with triangles, its part
// names the short material names) or a reference point (no triangles).
struct Node
{
    std::string m_name;
    int32_t m_parent = -1;  // index of an earlier node, -1 for the entity itself
    KeMatrix4 m_local;      // relative to the parent
    KePackModel::Mesh m_mesh;
};

// Node names the game looks for, in the order Generate writes the wheel set
// (front left, front right, rear left, rear right).
extern const char* const k_wheelNames[4];
extern const char* const k_strutNames[4];
extern const char* const k_wishboneNames[4];

// 0 with a message for a recipe that cannot make its shape (a size not above
// 0, wheels that do not fit under the body or beside the box, a rear axle not
// behind the front or hitch).
uint32_t CheckRecipe(const Recipe& recipe, std::string& outError);
// The shape's nodes, parents before children, and the outline node (empty
// for a trailer or missile).
void Generate(const Recipe& recipe, std::vector<Node>& outNodes, Node& outOutline);
// Short names of the car's materials: those the meshes use and "ghost", swapped
// onto every part of a played-back ghost car.
const std::vector<std::string>& GetMaterialNames();
// The day sky as a cube texture of size x size faces (as the cars' own
// "day_cube_env"), for packs that stand in for a stage's reflections.
uint32_t WriteDaySkyCube(KeResourceChunkWriter& writer, const std::string& name, uint32_t size, std::string& outError);
// The four materials that have a "full" (reflecting) twin.
const std::vector<std::string>& GetReflectiveNames();

// Reads the recipe from the manifest options. 0 with a message naming the option.
uint32_t ParseRecipe(const std::map<std::string, std::string>& options, Recipe& outRecipe, std::string& outError);

// Returns 1 with outHandled 1 when the kind is carmodel (every chunk written),
// 1 with outHandled 0 for another kind, 0 with "file:line: message".
uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                  KePackShader& shaders, const std::vector<std::string>& words,
                  const std::map<std::string, std::string>& options, uint32_t& outHandled, std::string& outError);
} // namespace KePackCarModel
