#version 150
// Screen-space reflections: marches the reflected ray through the depth
// buffer; rgb is the lit image where it lands, alpha the weight (fraction)
// plus the blur size (integer part).
uniform sampler2D t0;
uniform sampler2D t1;
uniform sampler2D ts;
uniform sampler2D td;
uniform float z_far;
uniform float z_near;
uniform mat4 mat_proj;
in vec3 view_dir;

const float e = 2.4e-7;

float linearDepth(vec2 at)
{
    float d = texture(td, at).r;
    return ((e - 2.) * z_near) / (2. * d - 1. + e - 1.);
}

vec2 project(vec3 p, out vec4 clip)
{
    clip = mat_proj * vec4(p, 1.);
    return -(clip.xy / clip.w) / 2. + 0.5;
}

void main(void)
{
    vec2 t = stg_FragTexture;
    float z = linearDepth(t);
    vec3 vd = view_dir;
    vec3 pos = vd * z;
    pos.z = -pos.z;
    vec3 start = pos;
    vec4 g1 = texture(t1, t);
    vec3 n = g1.rgb;
    float vl = length(vd);
    vec3 r = reflect(vl > 0. ? vd / vl : vec3(0., 0., -1.), n);
    r.z = -r.z;
    float coeff = clamp(1. - n.z, 0., 1.);
    coeff *= coeff;
    float l = z_far * 0.5;
    pos += r * l;
    vec4 clip;
    vec2 q = t;
    for (int i = 0; i < 24; ++i) {
        q = project(pos, clip);
        float c = linearDepth(q);
        l *= 0.5;
        if (step(pos.z, c) > 0.5)
            pos += r * l;
        else
            pos -= r * l;
    }
    vec2 fade = smoothstep(0.2, 0., clamp(abs(q - 0.5) - 0.3, 0., 0.2));
    coeff *= min(fade.x, fade.y);
    vec4 endClip = mat_proj * vec4(pos, 1.);
    vec4 startClip = mat_proj * vec4(start, 1.);
    float spread = distance(endClip.xy / endClip.w, startClip.xy / startClip.w);
    float blur = (coeff >= 0. ? 1. : 0.) * spread * (1. - fract(g1.a));
    // Rays that leave the frustum give no finite spread: no blur then.
    if (isnan(blur) || isinf(blur))
        blur = 0.;
    stg_FragData[0] = vec4(texture(ts, q).rgb, coeff / 1.1 + clamp(round(blur * 10.), 0., 1000.));
}
