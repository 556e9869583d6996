#version 150
// One batch of eight lights over the G-buffer, added to the previous
// batch's sum (t_pp). The ambient term comes with batch 0 only (its
// intensity is 0 later), and so does self-illumination (first_batch).
uniform float z_far;
uniform float z_near;
uniform sampler2D t0;
uniform sampler2D t1;
uniform sampler2D t2;
uniform sampler2D t3;
uniform sampler2D t4;
uniform sampler2D td;
uniform sampler2D t_pp;
uniform vec4 back_color;
uniform mat4 mat_proji;
uniform mat4 mat_view;
uniform mat4 mat_viewi;
uniform mat4 mat_viewproji;
uniform int shadow_on;
uniform int first_batch;
uniform vec2 dt;
in vec3 view_dir;

const float e = 2.4e-7;

vec3 safeNormalize(vec3 v)
{
    float l = length(v);
    return l > 1e-6 ? v / l : vec3(0.);
}

float shadowSample(int i, vec4 pos, vec3 offset)
{
    vec4 c = stg_Light[i].shadowMatrix * vec4(pos.xyz + offset, 1.);
    c.z -= z_near / 20.;
    return textureProj(stg_Light[i].shadow, c);
}

void main(void)
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float d = texelFetch(td, p, 0).r;
    vec4 previous = texelFetch(t_pp, p, 0);
    if (d >= 1.) {
        stg_FragData[0] = back_color;
        return;
    }
    float zn = 2. * d - 1.;
    float z = ((e - 2.) * z_near) / (zn + e - 1.);
    vec4 pos = vec4(view_dir * z, 1.);
    vec3 v = safeNormalize(-pos.xyz);
    vec4 g0 = texelFetch(t0, p, 0);
    vec4 g1 = texelFetch(t1, p, 0);
    vec4 g2 = texelFetch(t2, p, 0);
    vec4 g3 = texelFetch(t3, p, 0);
    vec4 g4 = texelFetch(t4, p, 0);
    vec3 n = g1.rgb;
    vec3 b = safeNormalize(vec3(g3.a, g4.b, g4.a));
    vec3 b2 = safeNormalize(cross(n, b));
    float specularity = fract(g1.a);
    float m = max(1. - specularity, 0.0001);
    vec3 light = stg_AmbientLight.color.rgb * stg_AmbientLight.intensity;
    vec3 spec = vec3(0.);
    for (int i = 0; i < 8; ++i) {
        vec4 lp = stg_Light[i].position;
        vec3 l = lp.xyz - pos.xyz * lp.w;
        float dist = length(l);
        l = safeNormalize(l);
        vec3 h = safeNormalize(l + v);
        float ndl = max(dot(n, l), 0.0001);
        float ndh = max(dot(n, h), 0.0001);
        float spot = stg_Light[i].intensity;
        if (stg_Light[i].endAngle <= 90.) {
            float c = max(dot(-l, stg_Light[i].direction.xyz), 0.);
            spot *= c * step(stg_Light[i].endAngleCos, c)
                    * smoothstep(stg_Light[i].endAngleCos, stg_Light[i].startAngleCos, c);
            float o = dist / 200.;
            vec3 u1 = o * b;
            vec3 u2 = o * b2;
            float shadow = 3. * shadowSample(i, pos, vec3(0.)) + 2. * shadowSample(i, pos, u1)
                           + 2. * shadowSample(i, pos, -u1) + 2. * shadowSample(i, pos, -u2)
                           + 2. * shadowSample(i, pos, u2);
            // Only with shadows on: a map never rendered must not reach
            // the image, not even as NaN times zero.
            if (shadow_on != 0)
                spot *= shadow / 11.;
        }
        spot /= stg_Light[i].constantAttenuation
                + dist * (stg_Light[i].linearAttenuation + dist * stg_Light[i].quadraticAttenuation);
        float q = (1. - ndl * ndl) / (ndl * ndl);
        light += spot * stg_Light[i].color.rgb * 2. / (1. + sqrt(1. + (1. - m) * q));
        q = (1. - ndh * ndh) / (ndh * ndh);
        float g = ndh * ndh * (m + q);
        spec += spot * stg_Light[i].color.rgb * m / (g * g) / 3.1416;
    }
    vec3 self = first_batch != 0 ? g3.rgb : vec3(0.);
    stg_FragData[0] = vec4(max(vec3(0.), light * g0.rgb + spec * g2.rgb + self + previous.rgb), g0.a);
}
