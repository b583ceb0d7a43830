// c = texel x exposure; c.rgb -= threshold; c = max(c, 0); rgb = c / (offset + c).
precision highp float;
uniform sampler2D HDRTarget;
uniform sampler2D Luminance;
uniform vec4 g_fThresholdX_OffsetY;
varying mediump vec2 v_uv;

void main()
{
    vec4 c = texture2D(HDRTarget, v_uv) * texture2D(Luminance, vec2(0.5)).r;
    c.rgb -= vec3(g_fThresholdX_OffsetY.x);
    c = max(c, vec4(0.0));
    gl_FragColor = vec4(c.rgb / (vec3(g_fThresholdX_OffsetY.y) + c.rgb), c.a);
}
