/*
 * Catches collision debug drawing so that a test can check what was asked for. Construction puts
 * the recorder in the shared ms_renderer slot, and destruction puts the former renderer back. In
 * between, the draw overrides reduce their arguments to points and one size, and Log appends them
 * to m_calls in call order.
 */
#pragma once

#include "engine/collision/KeCollisionDebugRenderer.h"

#include <string>
#include <vector>

// A collision debug renderer that logs each call (kind, material, colour and
// the shape's numbers), installed for its lifetime.
class KeSceneDebugRecorder : public KeCollisionDebugRenderer
{
public:
    struct Call
    {
        std::string m_kind;
        unsigned int m_material;
        Colour m_colour;
        std::vector<KeVector4> m_points; // quad corners; sphere centre; box/axis translation
        float m_size;                    // sphere radius, axis size
    };

    // Recorders may nest if they are destroyed in reverse order, since each restores the pointer
    // it found.
    KeSceneDebugRecorder() : m_pPrevious(ms_renderer) { ms_renderer = this; }
    ~KeSceneDebugRecorder() override { ms_renderer = m_pPrevious; }

    void KeCollisionDebugPushMaterial(unsigned int material) override { m_materials.push_back(material); }
    void KeCollisionDebugPopMaterial() override
    {
        if (!m_materials.empty())
            m_materials.pop_back();
    }
    void KeCollisionDebugAxis(const KeMatrix4& m, const Colour& colour, float size) override
    {
        Log("axis", colour, {m.r[3]}, size);
    }
    // The unnamed vector is not recorded, so a logged box does not tell it.
    void KeCollisionDebugBox(const KeMatrix4& m, const KeVector4&, const Colour& colour) override
    {
        Log("box", colour, {m.r[3]}, 0.0f);
    }
    void KeCollisionDebugQuad(const KeVector4* p, const Colour& colour) override
    {
        Log("quad", colour, {p[0], p[1], p[2], p[3]}, 0.0f);
    }
    void KeCollisionDebugSphere(const KeMatrix4& m, float radius, const Colour& colour) override
    {
        Log("sphere", colour, {m.r[3]}, radius);
    }

    std::vector<Call> m_calls;

private:
    // Stamps the material on top of the stack, or 0 when it is empty. Push 5, push 7, quad, pop,
    // sphere logs 7 for the quad and 5 for the sphere.
    void Log(const char* kind, const Colour& colour, std::vector<KeVector4> points, float size)
    {
        m_calls.push_back({kind, m_materials.empty() ? 0u : m_materials.back(), colour, std::move(points), size});
    }

    KeCollisionDebugRenderer* m_pPrevious;
    std::vector<unsigned int> m_materials;
};
