#version 150
// Exposure and Hable's filmic tone curve (white point 11.2).
uniform sampler2D t0;
uniform float exposure;

vec3 curve(vec3 x)
{
    const float A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
    return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
}

void main(void)
{
    vec4 c = texture(t0, stg_FragTexture);
    vec3 x = c.rgb * exposure / 1.45;
    stg_FragData[0] = vec4(curve(x) / curve(vec3(11.2)), c.a);
}
