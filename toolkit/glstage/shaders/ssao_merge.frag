#version 150
// Ambient-occlusion merge: the grey of the blurred term.
uniform sampler2D t0;
uniform sampler2D ts;
uniform sampler2D tg1;
uniform sampler1D n0;
uniform float z_far;
uniform float z_near;
uniform mat4 mat_proj;
in vec3 view_dir;

void main(void)
{
    float grey = texture(t0, stg_FragTexture).b / 10.;
    stg_FragData[0].rgb = vec3(grey);
}
