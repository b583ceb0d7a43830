// rgb = mix(bright, always ^ (1 / 2.2), always alpha); alpha 1.
precision mediump float;
uniform sampler2D BrightPass;
uniform sampler2D AlwaysBloom;
varying mediump vec2 v_uv;

void main()
{
    vec4 bright = texture2D(BrightPass, v_uv);
    vec4 always = texture2D(AlwaysBloom, v_uv);
    vec3 a = pow(always.rgb, vec3(0.454545));
    gl_FragColor = vec4(mix(bright.rgb, a, always.a), 1.0);
}
