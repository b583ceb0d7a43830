// Colour times texel; alpha falls from 1 at radius m0 to 0 at m1 (clip
// units from the centre), shaped by the exponent e.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 vRadiusMinMaxFalloff;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;
varying highp vec4 v_clip;

void main()
{
    vec4 texel = texture2D(Texture0, v_uv);
    highp vec2 p = v_clip.xy / v_clip.w;
    highp float m0 = vRadiusMinMaxFalloff.x * vRadiusMinMaxFalloff.x;
    highp float m1 = vRadiusMinMaxFalloff.y * vRadiusMinMaxFalloff.y;
    highp float r2 = clamp(dot(p, p), m0, m1);
    highp float ring = m1 > m0 ? abs((r2 - m0) / (m1 - m0)) : 0.0;
    float fade = 1.0 - pow(ring, vRadiusMinMaxFalloff.z);
    gl_FragColor = vec4(v_colour.rgb * texel.rgb, v_colour.a * texel.a * fade);
}
