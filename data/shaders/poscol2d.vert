// Position already in clip space (screen overlays); vertex colour passed on.
attribute vec3 _p;
attribute vec4 _c0;
uniform vec4 g_vClipMul;
varying lowp vec4 v_colour;

void main()
{
    vec4 position = vec4(_p, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_colour = _c0;
}
