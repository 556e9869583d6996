#version 150
// Id pass: every object drawn in the colour that names it.
uniform float z_near;
uniform float z_far;

void main(void)
{
    gl_Position = stg_ftransform();
}
