#version 150
// Depth of the scene seen from a light.
void main(void)
{
    gl_Position = stg_ftransform();
}
