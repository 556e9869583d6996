#version 150
// Lighting pass: a full-screen quad; the corners carry the view direction.
in vec3 view_corner;
out vec3 view_dir;

void main(void)
{
    view_dir = view_corner;
    stg_FragTexture = stg_Texture;
    gl_Position = stg_ftransform();
}
