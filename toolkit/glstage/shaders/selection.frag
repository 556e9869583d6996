#version 150
// The id of the object being drawn, as four bytes in RGBA.
uniform vec4 id;

void main(void)
{
    stg_FragData[0] = id;
}
