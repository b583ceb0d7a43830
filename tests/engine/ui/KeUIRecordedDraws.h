/*
 * Records the draws a KeUIRenderer reports through its Recorder callbacks and plays them back into
 * a renderer. Each callback stores its arguments in the list for its kind and adds an entry to
 * m_draws, which alone keeps the order across kinds. Replay walks m_draws and makes the matching
 * render call. Nothing here empties the lists, so a second recorded frame is added behind the
 * first.
 */
#pragma once

#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIRenderer.h"

#include <vector>

// Every draw of one frame of a control tree, kept so a benchmark's baseline can
// hand the renderer the same quads, triangles and laid-out glyphs by bare
// calls. Texts are kept by address: the tree that laid them out must outlive
// the replay and stay unchanged.
class KeUIRecordedDraws : public KeUIRenderer::Recorder
{
public:
    typedef KeUIRenderer::Colour Colour;

    struct Quad
    {
        KeMatrix4 m_matrix;
        KeUIRect m_rect;
        Colour m_colours[4];
        unsigned int m_texture = 0;
        bool m_hasUv = false;
        KeUIRect m_uv;
        bool m_hasClip = false;
        KeUIRect m_clip;
    };
    struct Triangle
    {
        KeMatrix4 m_matrix;
        KeVector4 m_points[3];
        float m_uvs[6] = {};
        Colour m_colours[3];
        unsigned int m_texture = 0;
    };
    struct Text
    {
        const KeUIFontString* m_pString;
        Colour m_colour;
    };
    // In the order drawn: 0 quad, 1 triangle, 2 text, with the index into its list.
    struct Draw
    {
        unsigned int m_kind;
        unsigned int m_index;
    };

    void OnQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour* colours, unsigned int texture,
                const KeUIRect* uv, const KeUIRect* clip) override
    {
        Quad quad;
        quad.m_matrix = matrix;
        quad.m_rect = rect;
        for (int i = 0; i < 4; ++i)
            quad.m_colours[i] = colours[i];
        quad.m_texture = texture;
        // The flag keeps a null uv apart from a rectangle of zeros, so that Replay can pass null
        // again; the clip works the same way.
        quad.m_hasUv = uv != nullptr;
        if (uv)
            quad.m_uv = *uv;
        quad.m_hasClip = clip != nullptr;
        if (clip)
            quad.m_clip = *clip;
        // The size before the push is the index the quad is about to get: 0 for the first. Pushing
        // the quad first would make it point one past.
        m_draws.push_back({0, unsigned(m_quads.size())});
        m_quads.push_back(quad);
    }
    void OnTriangle(const KeMatrix4& matrix, const KeVector4* points, const float* uvs, const Colour* colours,
                    unsigned int texture) override
    {
        Triangle triangle;
        triangle.m_matrix = matrix;
        for (int i = 0; i < 3; ++i)
        {
            triangle.m_points[i] = points[i];
            triangle.m_colours[i] = colours[i];
        }
        // Null uvs are stored as zeros, so Replay hands over a real array even where the recorded
        // call had none.
        for (int i = 0; i < 6; ++i)
            triangle.m_uvs[i] = uvs ? uvs[i] : 0.0f;
        triangle.m_texture = texture;
        m_draws.push_back({1, unsigned(m_triangles.size())});
        m_triangles.push_back(triangle);
    }
    void OnFont(const KeUIFontString& text, const Colour& colour) override
    {
        m_draws.push_back({2, unsigned(m_texts.size())});
        m_texts.push_back({&text, colour});
    }

    // The renderer must not be reporting to this same object meanwhile: the callbacks would push
    // onto m_draws inside the loop over it, which can invalidate the loop's iterators.
    void Replay(KeUIRenderer& renderer) const
    {
        for (const Draw& draw : m_draws)
        {
            if (draw.m_kind == 0)
            {
                const Quad& q = m_quads[draw.m_index];
                const KeUIRect* uv = q.m_hasUv ? &q.m_uv : nullptr;
                const KeUIRect* clip = q.m_hasClip ? &q.m_clip : nullptr;
                // Texture 0 stands for an untextured quad. That overload takes no uv, so one
                // recorded with texture 0 is not passed on.
                if (q.m_texture)
                    renderer.RenderQuad(q.m_matrix, q.m_rect, q.m_colours, q.m_texture, uv, clip);
                else
                    renderer.RenderQuad(q.m_matrix, q.m_rect, q.m_colours, clip);
            }
            else if (draw.m_kind == 1)
            {
                const Triangle& t = m_triangles[draw.m_index];
                renderer.RenderTriangle(t.m_matrix, t.m_points, t.m_uvs, t.m_colours, t.m_texture);
            }
            else
                renderer.RenderFont(*m_texts[draw.m_index].m_pString, m_texts[draw.m_index].m_colour, 0);
        }
    }

    // The entries hold indices into the three lists below, so the four must be cleared together.
    std::vector<Draw> m_draws;
    std::vector<Quad> m_quads;
    std::vector<Triangle> m_triangles;
    std::vector<Text> m_texts;
};
