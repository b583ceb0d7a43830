// Depth d in [0, 1) as four base-255 digits, so that receivers get it back as
// dot(texel, (1, 1/255, 1/255^2, 1/255^3)). Each channel keeps floor(255 x the
// remainder) / 255, an exact 8-bit value, and the next channel the rest; 1.0
// itself would wrap to 0, so depths are held just below it (the cleared atlas
// is white, the farthest).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying highp float v_depth;

void main()
{
    float d = clamp(v_depth, 0.0, 0.9999999);
    vec4 digits = fract(d * vec4(1.0, 255.0, 65025.0, 16581375.0));
    digits -= digits.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);
    gl_FragColor = digits;
}
