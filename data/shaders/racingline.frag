// Base colour away from braking, towards mid and slow as the severity
// (v_fade.z) rises, blended in by the braking value (v_fade.y); the fade
// alpha (v_fade.x) takes the ends out.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 m_lodBias;
uniform vec4 m_baseColour;
uniform vec4 m_midColour;
uniform vec4 m_slowColour;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;
varying mediump vec4 v_fade;

void main()
{
    vec4 t = texture2D(Texture0, v_uv, m_lodBias.x);
    vec4 c1 = mix(m_baseColour, m_midColour, clamp(2.0 * v_fade.z, 0.0, 1.0));
    vec4 c2 = mix(c1, m_slowColour, clamp(2.0 * (v_fade.z - 0.5), 0.0, 1.0));
    vec4 c = mix(m_baseColour, c2, clamp(v_fade.y, 0.0, 1.0)) * t;
    gl_FragColor = vec4(c.rgb, c.a * clamp(v_fade.x, 0.0, 1.0));
}
