// Sky texel times the brightness, plus the additive light.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 m_addLight;
varying mediump vec2 v_uv;
varying lowp vec4 v_colour;

void main()
{
    vec4 texel = texture2D(Texture0, v_uv);
    gl_FragColor = vec4(texel.rgb * v_colour.rgb + m_addLight.rgb, 1.0);
}
