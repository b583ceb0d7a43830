// The streaks or flakes of LAYERS layers (red channel) summed into alpha;
// where none falls the pixel is dropped.
precision mediump float;
uniform sampler2D Texture0;
uniform sampler2D Texture1;
uniform sampler2D Texture2;
uniform sampler2D Texture3;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv1;
varying mediump vec2 v_uv2;
varying mediump vec2 v_uv3;
varying mediump vec2 v_uv4;

void main()
{
    float sum = texture2D(Texture0, v_uv1).r;
#if LAYERS >= 2
    sum += texture2D(Texture1, v_uv2).r;
#endif
#if LAYERS >= 3
    sum += texture2D(Texture2, v_uv3).r;
#endif
#if LAYERS >= 4
    sum += texture2D(Texture3, v_uv4).r;
#endif
    if (sum < 0.01)
        discard;
    gl_FragColor = vec4(v_colour.rgb, sum);
}
