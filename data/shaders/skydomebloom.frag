// What the sky adds to bloom: the texel scaled by its luminance raised to the
// bloom power (m_bloomPowScale.x) times the bloom scale (.y), so only the
// brightest parts of the sky glow.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 m_bloomPowScale;
varying mediump vec2 v_uv;
varying lowp vec4 v_colour;

void main()
{
    vec4 texel = texture2D(Texture0, v_uv);
    float luminance = abs(dot(texel.rgb, vec3(0.2126, 0.7152, 0.0722)));
    gl_FragColor = vec4(texel.rgb * pow(luminance, m_bloomPowScale.x) * m_bloomPowScale.y, 1.0);
}
