#version 150
// A small copy of the image for exposure metering.
uniform sampler2D t0;

void main(void)
{
    stg_FragData[0] = textureLod(t0, stg_FragTexture, 3.);
}
