#version 150
// Sum of two images.
uniform sampler2D t0;
uniform sampler2D t1;

void main(void)
{
    vec4 a = texture(t0, stg_FragTexture);
    stg_FragData[0] = vec4(a.rgb + texture(t1, stg_FragTexture).rgb, a.a);
}
