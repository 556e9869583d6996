#version 150
// One direction of the depth-of-field blur: the farther from the focus,
// the longer the step; taps across a depth edge do not bleed.
uniform sampler2D t0;
uniform sampler2D td;
uniform vec2 dt;
uniform float z_far;
uniform float z_near;
uniform float focus;
uniform float diaphragm;
uniform float radius;

const float e = 2.4e-7;

void main(void)
{
    vec2 t = stg_FragTexture;
    float d = texture(td, t).r;
    float z = ((e - 2.) * z_near) / (2. * d - 1. + e - 1.);
    float zi = 1. / (z + 1.);
    float f = 1. / (focus + 1.);
    float k = clamp(abs(zi - f) * diaphragm, 0., 100.);
    k = 1. - 1. / (k + 1.);
    k = k * k * k * k * radius;
    vec2 step = k * dt;
    vec4 sum = texture(t0, t);
    float weights = 1.;
    float w[5] = float[5](2.5, 2.0, 1.5, 1.0, 0.5);
    for (int i = 1; i <= 5; ++i) {
        for (int s = -1; s <= 1; s += 2) {
            vec2 at = t + float(i * s) * step;
            float wi = w[i - 1] * clamp(1. - abs(texture(td, at).r - d) * 1000., 0., 1.);
            sum += texture(t0, at) * wi;
            weights += wi;
        }
    }
    stg_FragData[0] = sum / weights;
}
