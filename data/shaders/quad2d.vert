// A full-screen quad given in clip space; its texture coordinate passed on.
attribute vec4 _p;
attribute vec2 _t0;
varying mediump vec2 v_uv;

void main()
{
    gl_Position = _p;
    v_uv = _t0;
}
