// a' = a + (c - a)(1 - 0.98^(speed t)), a' = c at t = 0; exposure
// max(Key / max(a', 0.001), 0.001) x FilmicB_4.
precision highp float;
uniform sampler2D LastAdapted;
uniform sampler2D ActualLum;
uniform vec4 g_fElapsedTime;   // (t, output: 0 adapted, 1 exposure, -, -)
uniform vec4 g_fFilmicB;
uniform vec4 g_fExposureRange; // (min, max, key, speed)
varying mediump vec2 v_uv;

void main()
{
    float a = texture2D(LastAdapted, vec2(0.5)).r;
    float c = texture2D(ActualLum, vec2(0.5)).r;
    float t = g_fElapsedTime.x;
    float adapted = t > 0.0 ? a + (c - a) * (1.0 - pow(0.98, g_fExposureRange.w * t)) : c;
    float exposure = max(g_fExposureRange.z / max(adapted, 0.001), 0.001) * g_fFilmicB.w;
    float value = g_fElapsedTime.y > 0.5 ? exposure : adapted;
    gl_FragColor = vec4(value, value, value, 1.0);
}
