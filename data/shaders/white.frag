// Depth-only and mask passes: the colour is not used.
precision mediump float;

void main()
{
    gl_FragColor = vec4(1.0);
}
