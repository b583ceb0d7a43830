// Depth only: the position through the world-view-projection matrix.
attribute vec3 _p;
uniform mat4 g_worldViewProj;
uniform vec4 g_vClipMul;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
}
