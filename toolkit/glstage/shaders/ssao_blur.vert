#version 150
// Full-screen pass.
void main(void)
{
    stg_FragTexture = stg_Texture;
    gl_Position = stg_ftransform();
}
