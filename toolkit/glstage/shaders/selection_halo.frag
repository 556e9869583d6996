#version 150
// Outline (and optional fill) of one object of the id image: a pixel whose
// four neighbours are partly the object is on its outline, one whose
// neighbours all are lies inside it.
uniform sampler2D t0;
uniform vec2 dt;
uniform vec4 selected;
uniform vec4 color;
uniform float fill;

float differs(ivec2 p)
{
    vec4 d = abs(texelFetch(t0, p, 0) - selected);
    return d.r + d.g + d.b + d.a;
}

void main(void)
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float d0 = differs(p + ivec2(-1, 0));
    float d1 = differs(p + ivec2(1, 0));
    float d2 = differs(p + ivec2(0, -1));
    float d3 = differs(p + ivec2(0, 1));
    float vs = step(0.000001, d0 + d1 + d2 + d3);
    float vm = step(0.001, (d0 * 25.) * (d1 * 25.) * (d2 * 255.) * (d3 * 255.));
    float v = mix(vs - vm, vs - 2. * vm + 1., fill);
    stg_FragData[0] = v * vec4(color.rgb, v * color.a);
}
