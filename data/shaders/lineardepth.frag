precision highp float;
uniform sampler2D DepthTexture;
uniform vec4 m_vCameraNearFar; // (near, far, -, -)
varying mediump vec2 v_uv;

void main()
{
    float d = texture2D(DepthTexture, v_uv).r;
    float n = m_vCameraNearFar.x;
    float f = m_vCameraNearFar.y;
    gl_FragColor = vec4(2.0 * n / max(f + n - d * (f - n), 0.0001));
}
