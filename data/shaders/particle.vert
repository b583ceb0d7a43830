// Particles: every corner carries its sprite's centre; the corner offset (_t1,
// metres, already turned by the sprite's rotation) is laid along the camera's
// right and up axes (the first two rows of the view inverse), so the sprite
// always faces the camera.
attribute vec4 _p;
attribute vec2 _t0;
attribute vec4 _c0;
attribute vec2 _t1;
uniform mat4 g_worldViewProj;
uniform mat4 g_viewInverse;
uniform vec4 g_vClipMul;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    vec3 corner = _p.xyz + g_viewInverse[0].xyz * _t1.x + g_viewInverse[1].xyz * _t1.y;
    vec4 position = g_worldViewProj * vec4(corner, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_colour = _c0;
    v_uv = _t0;
}
