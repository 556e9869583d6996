#version 150
// One pass of the bloom blur, 21 taps out to twice the radius.
uniform sampler2D t0;
uniform vec2 dt;
uniform int radius;

vec3 at(vec2 t, float x, float y)
{
    return texture(t0, t + vec2(x, y) * dt).rgb;
}

void main(void)
{
    vec2 t = stg_FragTexture;
    float o = float(radius);
    float o2 = 2. * o;
    vec3 sum = 3. * at(t, 0., 0.);
    sum += 2. * (at(t, o, 0.) + at(t, 0., o) + at(t, -o, 0.) + at(t, 0., -o));
    sum += 1.5 * (at(t, o, o) + at(t, o, -o) + at(t, -o, -o) + at(t, -o, o));
    sum += at(t, o2, 0.) + at(t, 0., o2) + at(t, -o2, 0.) + at(t, 0., -o2) + at(t, o2, o) + at(t, o2, -o)
           + at(t, -o2, -o) + at(t, -o2, o) + at(t, o, o2) + at(t, o, -o2) + at(t, -o, -o2) + at(t, -o, o2);
    stg_FragData[0] = vec4(sum / 29., texture(t0, t).a);
}
