// Vertex colour times the texture on unit 0; fully transparent fragments are dropped.
precision mediump float;
uniform sampler2D Texture0;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    vec4 colour = v_colour * texture2D(Texture0, v_uv);
    if (colour.a - 0.01 < 0.0)
        discard;
    gl_FragColor = colour;
}
