// Any bytes as each text source kepack reads (CSV table, OBJ mesh, spline,
// shader and material), each through kepack's own reader and chunk writer, the
// chunks written to memory. The first byte picks the reader.
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceSpline.h"
#include "fuzz/tools/kepack/KePackFuzzFolder.h"
#include "tools/kepack/KePackBuilder.h"
#include "tools/kepack/KePackCollision.h"
#include "tools/kepack/KePackCsv.h"
#include "tools/kepack/KePackShader.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Mesh building grows with the faces; a cap keeps each run short.
    if (size < 1 || size > 16384)
        return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    KeResourceChunkWriter writer;
    std::string error;
    const std::string shown = KePackFuzzFolder() + "/input";
    switch (data[0] % 5)
    {
    case 0:
    {
        KeResourceExcel::SourceSheet sheet;
        if (KePackCsv::ReadSheet(in, shown, "sheet", sheet, error))
            KeResourceExcel::WriteChunk(writer, "demo.excel.table", {sheet}, &error);
        break;
    }
    case 1:
    {
        std::vector<KeVector4> vertices;
        std::vector<KePackCollision::Tri> triangles;
        if (KePackCollision::ReadObj(in, shown, vertices, triangles, error))
            KePackCollision::WriteChunk(writer, "demo.collision.mesh", vertices, triangles, 50.0f, 0, error);
        break;
    }
    case 2:
    {
        std::vector<KeVector4> points;
        std::vector<float> knots;
        uint32_t degree = 3;
        uint32_t flags = 0;
        if (KePackBuilder::ReadSpline(in, shown, points, knots, degree, flags, error))
            KeResourceSpline::WriteChunk(writer, "demo.spline.bend", points, knots, degree, flags);
        break;
    }
    case 3:
    {
        KePackShader::Source source;
        if (KePackShader::ReadShader(in, shown, "fuzzed", source, error))
            KePackShader::WriteShader(writer, source, error);
        break;
    }
    default:
    {
        KePackShader shaders(KePackFuzzFolder());
        shaders.AddShader(writer, KePackFuzzFolder() + "/flat.shd", "flat", error);
        shaders.AddMaterial(writer, in, shown, "demo.material.fuzzed", error);
        break;
    }
    }
    return 0;
}
