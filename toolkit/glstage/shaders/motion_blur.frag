#version 150
// Blur along each pixel's screen-space velocity.
uniform sampler2D t0;
uniform sampler2D ts;
uniform vec2 dt;
uniform float factor;
uniform int steps;

void main(void)
{
    vec2 t = stg_FragTexture;
    vec2 v = texture(ts, t).rg * 256. * factor;
    int n = max(steps, 1);
    int h = n / 2;
    vec2 c = dt / float(n);
    vec2 at = t - v * c * float(h);
    vec3 sum = vec3(0.);
    float weights = 0.;
    for (int i = 0; i < n; ++i) {
        at += v * c;
        float w = 1. - abs(float(i - h)) * 2. / float(n);
        sum += texture(t0, at).rgb * w;
        weights += w;
    }
    vec4 centre = texture(t0, t);
    stg_FragData[0] = vec4(weights > 0. ? sum / weights : centre.rgb, centre.a);
}
