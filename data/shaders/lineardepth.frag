precision highp float;
uniform sampler2D DepthTexture;
uniform vec4 m_vCameraNearFar; // (near, far, -, -)
varying mediump vec2 v_uv;

void main()
{
    // Stored depth is [0.5, 1] for clip z / w in [0, 1]; the formula takes
    // 2 (z / w) - 1 (see combine.frag).
    float d = texture2D(DepthTexture, v_uv).r * 4.0 - 3.0;
    float n = m_vCameraNearFar.x;
    float f = m_vCameraNearFar.y;
    gl_FragColor = vec4(2.0 * n / max(f + n - d * (f - n), 0.0001));
}
