// The mean of log(luminance) over nine taps, in every channel. The weights are
// those of the sky dome's bloom pass; black counts as 0.0001, so the log stays finite.
precision highp float;
uniform sampler2D Texture0;
uniform vec4 g_sampleOffsets[9];
varying mediump vec2 v_uv;

void main()
{
    const vec3 weights = vec3(0.2126, 0.7152, 0.0722);
    float sum = 0.0;
    for (int i = 0; i < 9; ++i)
        sum += log(max(dot(texture2D(Texture0, v_uv + g_sampleOffsets[i].xy).rgb, weights), 0.0001));
    gl_FragColor = vec4(sum / 9.0);
}
