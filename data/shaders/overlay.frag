// Only the alpha counts: the pass blends the frame by one minus it, so the
// frame darkens exactly as the final combine darkens it with the same overlay.
precision mediump float;
uniform sampler2D Overlay;
uniform vec4 m_vOverlayBlend; // the overlay's strength in every lane
varying mediump vec2 v_uv;

void main()
{
    gl_FragColor = vec4(0.0, 0.0, 0.0, texture2D(Overlay, v_uv).a * m_vOverlayBlend.x);
}
