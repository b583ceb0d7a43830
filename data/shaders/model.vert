// World position and normal for the fragment stage's lighting. The instanced
// variant places copy _p.w of the geometry with instance matrix _p.w.
#ifdef KE_INSTANCES
attribute vec4 _p;
uniform mat4 g_viewProjection;
uniform mat4 g_mInstanceWorld[KE_INSTANCES];
#else
attribute vec3 _p;
uniform mat4 g_worldViewProj;
#endif
attribute vec3 _n;
attribute vec2 _t0;
uniform mat4 g_world;
uniform vec4 g_vClipMul;
varying highp vec3 v_worldPosition;
varying mediump vec3 v_normal;
varying mediump vec2 v_uv;

void main()
{
#ifdef KE_INSTANCES
    mat4 world = g_mInstanceWorld[int(_p.w + 0.5)];
    vec4 worldPosition = world * vec4(_p.xyz, 1.0);
    vec4 position = g_viewProjection * worldPosition;
#else
    mat4 world = g_world;
    vec4 worldPosition = world * vec4(_p, 1.0);
    vec4 position = g_worldViewProj * vec4(_p, 1.0);
#endif
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_worldPosition = worldPosition.xyz;
    v_normal = (world * vec4(_n, 0.0)).xyz;
    v_uv = _t0;
}
