#version 150
// Geometry pass into the five targets: diffuse; view normal with
// specularity (fraction) and reflectivity in percent (integer part);
// specular colour with height; self-illumination with bitangent x;
// velocity with bitangent y and z.
uniform float z_far;
uniform float z_near;
uniform vec2 dt;
in vec3 src_normal;
in vec3 src_bitangent;
in mat3 tbn;
in vec4 cur_pos;
in vec4 prev_pos;

const vec3 luma = vec3(0.299, 0.587, 0.114);

vec4 mapSample(STGMap m)
{
    return texture(m.map, stg_FragTexture * m.scale) * m.amount + m.offset;
}

// Zero, not NaN, for geometry without normals or tangents.
vec3 safeNormalize(vec3 v)
{
    float l = length(v);
    return l > 1e-6 ? v / l : vec3(0.);
}

void main(void)
{
    vec3 d = texture(stg_Material.map_normal.map, stg_FragTexture * stg_Material.map_normal.scale).rgb
             - vec3(0.5, 0.5, 1.0);
    d = d * stg_Material.map_normal.amount + stg_Material.map_normal.offset;
    d.y = -d.y;
    d = tbn * d;
    vec3 n = safeNormalize(stg_NormalMatrix * (src_normal + d));
    vec3 b = safeNormalize(stg_NormalMatrix * src_bitangent);
    vec4 diffuse = stg_FragColor * mapSample(stg_Material.map_diffuse);
    float specularity = clamp(dot(mapSample(stg_Material.map_specularity).rgb, luma), 0.05, 0.99);
    float reflectivity = clamp(stg_Material.reflectivity, 0., 1.);
    vec3 specular = mapSample(stg_Material.map_specular).rgb * stg_Material.color_specular.rgb;
    float height = dot(mapSample(stg_Material.map_relief).rgb, luma);
    vec3 self = mapSample(stg_Material.map_self_illumination).rgb * stg_Material.color_self_illumination.rgb;
    vec2 velocity = cur_pos.xy / cur_pos.w - prev_pos.xy / prev_pos.w;
    stg_FragData[0] = vec4(diffuse.rgb, 0.);
    stg_FragData[1] = vec4(n, specularity + round(reflectivity * 100.));
    stg_FragData[2] = vec4(specular, height);
    stg_FragData[3] = vec4(self, b.x);
    stg_FragData[4] = vec4(velocity, b.y, b.z);
}
