// Colour from unit 0, alpha from unit 0's alpha times unit 1's red: pages whose
// coverage is kept apart from their colour.
precision mediump float;
uniform sampler2D Texture0;
uniform sampler2D TextureAlpha;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    vec4 texel = texture2D(Texture0, v_uv);
    float alpha = texel.a * texture2D(TextureAlpha, v_uv).r * v_colour.a;
    if (alpha - 0.01 < 0.0)
        discard;
    gl_FragColor = vec4(texel.rgb * v_colour.rgb, alpha);
}
