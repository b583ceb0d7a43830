// The caster's depth in the shadow camera's 0..1 range (orthographic: w is 1).
attribute vec3 _p;
uniform mat4 g_worldViewProj;
uniform vec4 g_vClipMul;
varying highp float v_depth;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p, 1.0);
    v_depth = position.z / position.w;
    position.y *= g_vClipMul.y;
    gl_Position = position;
}
