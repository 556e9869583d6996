#version 150

void main(void)
{
    stg_FragTexture = stg_Texture;
    stg_FragColor = stg_Color;
    gl_Position = stg_ftransform();
}
