#version 150
// Full-screen pass, placed as given.
void main(void)
{
    stg_FragTexture = stg_Texture;
    gl_Position = vec4(stg_Vertex, 1.);
}
