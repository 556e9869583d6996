#version 150
// The reflection over the lit image, weighted by the surface's reflectivity.
uniform sampler2D t0;
uniform sampler2D tg1;
uniform sampler2D ts;

void main(void)
{
    vec2 t = stg_FragTexture;
    vec4 reflection = texture(t0, t);
    vec4 lit = texture(ts, t);
    float c = clamp(fract(reflection.a) * 1.1, 0., 1.);
    float reflectivity = clamp(floor(texture(tg1, t).a) / 100., 0., 1.);
    stg_FragData[0] = vec4(mix(lit.rgb, reflection.rgb, c * reflectivity), lit.a);
}
