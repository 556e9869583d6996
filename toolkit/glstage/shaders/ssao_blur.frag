#version 150
// One pass of the ambient-occlusion blur; radius 1 starts from the alpha.
uniform sampler2D t0;
uniform sampler2D ts;
uniform sampler2D tg1;
uniform vec2 dt;
uniform float radius;

void main(void)
{
    vec2 t = stg_FragTexture;
    bool first = radius == 1.;
    vec4 centre = texture(t0, t);
    vec4 s = first ? vec4(centre.a) : centre;
    s.b *= 3.;
    float o = radius;
    float o2 = 2. * radius;
    vec2 taps[12] = vec2[12](vec2(o, 0.), vec2(0., o), vec2(-o, 0.), vec2(0., -o), vec2(o, o), vec2(o, -o),
                             vec2(-o, -o), vec2(-o, o), vec2(o2, 0.), vec2(0., o2), vec2(-o2, 0.), vec2(0., -o2));
    float weights[12] = float[12](2., 2., 2., 2., 1.5, 1.5, 1.5, 1.5, 1., 1., 1., 1.);
    for (int i = 0; i < 12; ++i) {
        vec2 at = t + taps[i] * dt;
        vec4 a = texture(t0, at);
        vec4 c = texture(ts, at);
        if (first) {
            c = vec4(a.a);
            a = vec4(a.a);
        }
        s.r = min(s.r, c.r);
        s.g = max(s.g, c.g);
        s.b += a.b * weights[i];
    }
    s.b /= 21.;
    stg_FragData[0] = vec4(s.rgb, centre.a);
}
