// The screen step from where the pixel was last frame to where it is, from its
// depth: unproject with this frame's inverse, reproject with last frame's.
precision highp float;
uniform sampler2D Velocity;
uniform mat4 m_lastViewProjection;
uniform mat4 m_invViewProjection;
uniform vec4 m_vRadiusMinMaxFalloff;
uniform vec4 m_vRadiusOffsetClampVel;
uniform vec4 m_vCameraNearFar;
varying highp vec2 v_uv;
varying highp vec2 v_p;

void main()
{
    float d = texture2D(Velocity, v_uv).r * 2.0 - 1.0;
    vec4 world = m_invViewProjection * vec4(v_p, d, 1.0);
    vec4 last = m_lastViewProjection * vec4(world.xyz / max(abs(world.w), 0.0001), 1.0);
    vec2 step = v_p - last.xy / max(abs(last.w), 0.0001);
    float limit = m_vRadiusOffsetClampVel.z;
    float length2 = dot(step, step);
    if (length2 > limit * limit && length2 > 0.0)
        step *= limit / sqrt(length2);
    gl_FragColor = vec4(step * 0.5 + 0.5, 0.0, 1.0);
}
