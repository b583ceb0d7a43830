// Nine taps along one axis, each weighted; the weights sum to the glow's gain.
precision highp float;
uniform sampler2D Texture0;
uniform vec4 g_sampleOffsetsXY_WeightZ[9];
varying mediump vec2 v_uv;

void main()
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 9; ++i)
        sum += g_sampleOffsetsXY_WeightZ[i].z * texture2D(Texture0, v_uv + g_sampleOffsetsXY_WeightZ[i].xy);
    gl_FragColor = sum;
}
