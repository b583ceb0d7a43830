// Vertex colour times the texture on unit 0, every fragment kept (the stage
// card paints its ribbon over the height map with no depth test).
precision mediump float;
uniform sampler2D Texture0;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    gl_FragColor = v_colour * texture2D(Texture0, v_uv);
}
