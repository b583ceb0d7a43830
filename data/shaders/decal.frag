// Vertex colour times the texture on unit 0, sharpened by a level-of-detail
// bias so that thin road markings keep their edges at grazing angles.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 m_lodBias;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    vec4 colour = v_colour * texture2D(Texture0, v_uv, m_lodBias.x);
    if (colour.a - 0.01 < 0.0)
        discard;
    gl_FragColor = colour;
}
