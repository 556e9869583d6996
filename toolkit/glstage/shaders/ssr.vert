#version 150
// Full-screen pass; the corners carry the view direction.
in vec3 view_corner;
out vec3 view_dir;

void main(void)
{
    view_dir = view_corner;
    stg_FragTexture = stg_Texture;
    gl_Position = stg_ftransform();
}
