// Feeds outside bytes to the side-object rules as their documents (the input
// split at zero bytes): the decal and checkpoint documents, the sign, corner
// and terrain-object sets, and two documents that rules may name through
// "xmlsource" (and that may name each other), then places everything on a
// small stage and finishes it.
#include "engine/core/KeCoreXMLFileLoader.h"
#include "game/track/TrackSideObjectsNode.h"
#include "tests/game/track/TSOTestResources.h"
#include "tests/game/track/TSOTestStage.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
TSOTest::Resources& Resources()
{
    static TSOTest::Resources* s_resources = [] {
        auto* r = new TSOTest::Resources();
        r->AddEntity("decals.rock", KeVector4(-1, 0, -1), KeVector4(1, 2, 1));
        r->AddEntity("decals.gantry", KeVector4(-6, 0, -0.5f), KeVector4(6, 5, 0.5f));
        r->AddEntity("terrainobjects.pine", KeVector4(-2, 0, -2), KeVector4(2, 9, 2));
        r->AddEntity("corners.cone", KeVector4(-0.2f, 0, -0.2f), KeVector4(0.2f, 0.6f, 0.2f));
        r->AddTexture("decals.line", 64, 16);
        r->AddTexture("decals.arrow", 64, 128);
        r->AddTexture("decals.blob", 16, 16);
        r->AddTexture("terrainobjects.grass", 32, 32);
        r->AddTexture("signs.face", 32, 32);
        return r;
    }();
    return *s_resources;
}

TSOTest::Stage& Stage()
{
    static TSOTest::Stage* s_stage = new TSOTest::Stage();
    return *s_stage;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small documents keep each run short: every rule walks the whole stage.
    if (size > 4096)
        return 0;
    static const char* const k_NAMES[] = {"decals.binary.decals.xml", "checkpoint.binary.checkpoint.xml", "",
                                          "",                         "",                                 "fuzz.binary.a.xml",
                                          "fuzz.binary.b.xml"};
    std::string docs[7];
    size_t start = 0;
    for (unsigned int doc = 0; doc < 7 && start <= size; ++doc)
    {
        size_t end = start;
        while (end < size && data[end] != 0)
            ++end;
        docs[doc].assign(reinterpret_cast<const char*>(data) + start, end - start);
        start = end + 1;
    }
    TSOTest::Resources& res = Resources();
    for (unsigned int doc = 0; doc < 7; ++doc)
        if (k_NAMES[doc][0])
            res.AddDocument(k_NAMES[doc], docs[doc]);
    res.m_reports.clear();

    KeCoreXMLFileLoader sets[3];
    TSOTest::Stage& stage = Stage();
    TrackSideObjectsNode::Setup setup = stage.Setup();
    KeCoreXMLElement** targets[3] = {&setup.m_pSignSetElement, &setup.m_pCornerSetElement,
                                     &setup.m_pTerrainSetElement};
    for (unsigned int i = 0; i < 3; ++i)
    {
        sets[i].LoadFile(docs[2 + i].data(), unsigned(docs[2 + i].size()));
        *targets[i] = sets[i].m_children.GetCount() ? sets[i].m_children[0] : nullptr;
    }
    TrackSideObjectsNode node(res);
    node.CreateAABBSections(stage.Min(), stage.Max());
    node.Create(setup);
    node.PopulateTrack();
    node.FinishCreate();
    for (unsigned int step = 0; step < 5; ++step)
        node.SetStartLightSequence(step);
    volatile unsigned int sink = node.GetDigest();
    (void)sink;
    return 0;
}
