#version 150
// Geometry pass: object-space normal and bitangent, the tangent frame and
// this and the previous frame's clip positions (for the velocity).
uniform mat4 prev_ModelViewProjectioMatrix;
out vec3 src_normal;
out vec3 src_bitangent;
out mat3 tbn;
out vec4 cur_pos;
out vec4 prev_pos;

void main(void)
{
    src_normal = stg_Normal;
    src_bitangent = stg_Bitangent;
    tbn = mat3(stg_Tangent, stg_Bitangent, stg_Normal);
    stg_FragTexture = stg_Texture;
    stg_FragColor = stg_Color;
    cur_pos = stg_ftransform();
    prev_pos = prev_ModelViewProjectioMatrix * vec4(stg_Vertex, 1.);
    gl_Position = cur_pos;
}
