// Position through the world-view-projection matrix; vertex colour passed on.
attribute vec3 _p;
attribute vec4 _c0;
uniform mat4 g_worldViewProj;
uniform vec4 g_vClipMul;
varying lowp vec4 v_colour;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p, 1.0);
    // Render targets are drawn upside down; the engine flips y through this register.
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_colour = _c0;
}
