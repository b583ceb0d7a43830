// The stage mesh trackgen --obj writes, for every shipped row: one vertex per
// position (the seams between patches closed), every face wound the same way
// (its front seen from above, as the stage is a height field), and no vertex
// left over.
#include "tools/trackgen/TrackGenObjWriter.h"

#include "engine/resource/linux/KeFileManager_Platform.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tools/trackgen/TrackGenStageRow.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct ObjMesh
{
    std::vector<std::array<std::string, 3>> m_positions; // as written, so equal text is an equal position
    std::vector<std::array<unsigned long, 3>> m_faces;   // 0-based into m_positions
};

// The stage_mesh object of an OBJ file written by the tool.
ObjMesh ReadStageMesh(const std::string& path)
{
    ObjMesh mesh;
    std::ifstream in(path);
    std::string line;
    bool inMesh = false;
    unsigned long before = 0; // vertices of the objects before it
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "o")
        {
            std::string name;
            words >> name;
            inMesh = name == "stage_mesh";
        }
        else if (kind == "v" && !inMesh)
            ++before;
        else if (kind == "v")
        {
            std::array<std::string, 3> p;
            words >> p[0] >> p[1] >> p[2];
            mesh.m_positions.push_back(p);
        }
        else if (kind == "f" && inMesh)
        {
            std::array<unsigned long, 3> face{};
            for (unsigned long& index : face)
            {
                std::string corner;
                words >> corner;
                index = std::stoul(corner.substr(0, corner.find('/'))) - 1 - before;
            }
            mesh.m_faces.push_back(face);
        }
    }
    return mesh;
}
} // namespace

TEST(TrackGenObjWriterTest, EveryShippedRowWritesOneWeldedConsistentlyWoundMesh)
{
    const std::string stages = std::string(KE_TEST_SOURCE_DIR) + "/tools/trackgen/stages";
    unsigned int rows = 0;
    for (const auto& entry : std::filesystem::directory_iterator(stages))
    {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(1u, KeFileManager_Platform::ReadRegularFile(entry.path().c_str(), bytes));
        TrackGenParameters params;
        unsigned int reversed = 0;
        char error[256] = {};
        ASSERT_TRUE(TrackGenStageRow::Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), params,
                                            reversed, error, sizeof(error)))
            << error;
        const TrackGen::LodSetup saved = TrackGen::ms_lodSetup;
        TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
        TrackGen stage;
        const eTrackGenResult result = stage.GenerateTrackFromParameters(params, reversed, TrackGenTunables());
        TrackGen::ms_lodSetup = saved;
        ASSERT_EQ(TRACKGEN_OK, result);
        const std::string path = std::string(KE_TEST_BUILD_DIR) + "/trackgen-obj-" + name + ".obj";
        ASSERT_EQ(1u, TrackGenObjWriter::Write(stage, path.c_str()));
        const ObjMesh mesh = ReadStageMesh(path);
        std::remove(path.c_str());
        ASSERT_FALSE(mesh.m_faces.empty());

        std::set<std::array<std::string, 3>> distinct(mesh.m_positions.begin(), mesh.m_positions.end());
        EXPECT_EQ(distinct.size(), mesh.m_positions.size()) << "two vertices at one position: a seam left open";

        std::vector<bool> used(mesh.m_positions.size(), false);
        unsigned int facingDown = 0;
        for (const auto& face : mesh.m_faces)
        {
            double p[3][3];
            for (unsigned int k = 0; k < 3; ++k)
            {
                ASSERT_LT(face[k], mesh.m_positions.size());
                used[face[k]] = true;
                for (unsigned int axis = 0; axis < 3; ++axis)
                    p[k][axis] = std::stod(mesh.m_positions[face[k]][axis]);
            }
            // y of (b - a) x (c - a), twice the face's area seen from above, in
            // square metres: a stage seen from above shows every face's front
            // (a wall, near 0, may go either way once written to 6 decimals).
            const double up = (p[1][2] - p[0][2]) * (p[2][0] - p[0][0]) - (p[1][0] - p[0][0]) * (p[2][2] - p[0][2]);
            facingDown += up < -1.0e-4 ? 1u : 0u;
        }
        unsigned int unused = 0;
        for (const bool u : used)
            unused += u ? 0u : 1u;
        EXPECT_EQ(0u, unused) << "vertices no face uses";
        EXPECT_EQ(0u, facingDown) << "faces wound the other way round";
        ++rows;
    }
    EXPECT_GT(rows, 0u);
}
