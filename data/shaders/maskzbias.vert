// Masks drawn over existing surfaces: the world position is pulled 0.01 units towards
// the camera so it wins the depth test against the surface it lies on.
attribute vec3 _p;
uniform mat4 g_world;
uniform mat4 g_viewInverse;
uniform mat4 g_viewProjection;
uniform vec4 g_vClipMul;

void main()
{
    vec4 world = g_world * vec4(_p, 1.0);
    vec3 camera = g_viewInverse[3].xyz;
    vec3 toCamera = camera - world.xyz;
    float distance = length(toCamera);
    if (distance > 0.0)
        world.xyz += toCamera * (0.01 / distance);
    vec4 position = g_viewProjection * world;
    position.y *= g_vClipMul.y;
    gl_Position = position;
}
