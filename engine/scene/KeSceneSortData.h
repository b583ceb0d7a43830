#pragma once

class KeSceneNodeRenderable;

// Value of one render-list entry: a word of the renderable's own choosing (often
// an index into its parts), handed back to its RenderThreadRender, and the
// renderable itself (not counted: the scene's render lists hold it for the frame).
struct KeSceneSortData
{
    unsigned int m_uData;
    const KeSceneNodeRenderable* m_pRenderable;
};
