// Vertex colour times the texture on unit 0; fragments below the pass's alpha
// reference (g_fAlphaRef.x, 0 to 1) are dropped.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 g_fAlphaRef;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    vec4 colour = v_colour * texture2D(Texture0, v_uv);
    if (colour.a < g_fAlphaRef.x || colour.a < 0.004)
        discard;
    gl_FragColor = colour;
}
