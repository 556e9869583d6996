#version 130
// Full-screen pass of the FXAA filter: the texture coordinate of the pixel
// and, in the second set, the position of its top-left sub-pixel corner.
uniform vec2 dt;

void main(void)
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = vec4(gl_MultiTexCoord0.xy - dt * (0.5 + 1.0 / 4.0), 0.0, 0.0);
    gl_Position = ftransform();
}
