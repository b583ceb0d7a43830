// Vertex colour; fully transparent fragments leave depth untouched.
precision mediump float;
varying lowp vec4 v_colour;

void main()
{
    if (v_colour.a - 0.01 < 0.0)
        discard;
    gl_FragColor = v_colour;
}
