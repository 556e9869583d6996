#version 150
// Reflection blur, as wide as the size carried in the alpha's integer part.
uniform sampler2D t0;
uniform vec2 dt;
uniform float radius;

void main(void)
{
    vec2 t = stg_FragTexture;
    vec4 centre = texture(t0, t);
    float k = floor(centre.a);
    float o = radius * (k / 10. * 2.);
    float o2 = 2. * o;
    vec3 sum = 3. * centre.rgb;
    sum += 2. * (texture(t0, t + vec2(o, 0.) * dt).rgb + texture(t0, t + vec2(0., o) * dt).rgb
                 + texture(t0, t + vec2(-o, 0.) * dt).rgb + texture(t0, t + vec2(0., -o) * dt).rgb);
    sum += 1.5 * (texture(t0, t + vec2(o, o) * dt).rgb + texture(t0, t + vec2(o, -o) * dt).rgb
                  + texture(t0, t + vec2(-o, -o) * dt).rgb + texture(t0, t + vec2(-o, o) * dt).rgb);
    sum += texture(t0, t + vec2(o2, 0.) * dt).rgb + texture(t0, t + vec2(0., o2) * dt).rgb
           + texture(t0, t + vec2(-o2, 0.) * dt).rgb + texture(t0, t + vec2(0., -o2) * dt).rgb;
    stg_FragData[0] = vec4(sum / 21., centre.a);
}
