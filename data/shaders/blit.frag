// The source texel as it stands, alpha included.
precision mediump float;
uniform sampler2D Texture0;
varying mediump vec2 v_uv;

void main()
{
    gl_FragColor = texture2D(Texture0, v_uv);
}
