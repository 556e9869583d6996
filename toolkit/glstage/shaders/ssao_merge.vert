#version 150
// Full-screen pass; the corners carry the view direction at depth 1.
in vec3 view_corner;
out vec3 view_dir;

void main(void)
{
    view_dir = view_corner / view_corner.z;
    stg_FragTexture = stg_Texture;
    gl_Position = stg_ftransform();
}
