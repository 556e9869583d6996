#version 150
// Bright pass of the bloom.
uniform sampler2D t0;
uniform float factor = 1.0;
uniform float threshold = 0.8;

void main(void)
{
    vec4 c = texture(t0, stg_FragTexture);
    stg_FragData[0] = vec4(max(c.rgb - threshold, 0.) * factor, c.a);
}
