// Sky texel times the brightness. A lightning flash (m_addLight: the flash's
// colour times its strength, the strength in alpha) draws the sky towards the
// flash's colour in proportion to its strength, never past it into white.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 m_addLight;
varying mediump vec2 v_uv;
varying lowp vec4 v_colour;

void main()
{
    vec4 texel = texture2D(Texture0, v_uv);
    vec3 sky = texel.rgb * v_colour.rgb;
    gl_FragColor = vec4(sky * (1.0 - clamp(m_addLight.a, 0.0, 1.0)) + m_addLight.rgb, 1.0);
}
