#version 130
// FXAA 3, quality preset: finds the edge through each pixel from the luma
// of its neighbours, walks along it in both directions to its ends and
// samples across it at the distance that reconstructs the edge; sub-pixel
// aliasing is blended with the 3x3 average.
uniform sampler2D tex0;
uniform vec2 dt;

const vec3 lumaWeights = vec3(0.299, 0.587, 0.114);
const float edgeThreshold = 1.0 / 6.0;
const float edgeThresholdMin = 1.0 / 12.0;
const float subpixTrim = 1.0 / 4.0;
const float subpixCap = 3.0 / 4.0;
const float subpixTrimScale = 1.0 / (1.0 - subpixTrim);
const int searchSteps = 8;
const float searchThreshold = 1.0 / 8.0;

float luma(vec3 rgb)
{
    return dot(rgb, lumaWeights);
}

vec3 at(vec2 pos, vec2 offset)
{
    return texture(tex0, pos + offset * dt).rgb;
}

void main(void)
{
    vec2 pos = gl_TexCoord[0].xy;
    vec3 rgbM = at(pos, vec2(0.0));
    vec3 rgbN = at(pos, vec2(0.0, -1.0));
    vec3 rgbS = at(pos, vec2(0.0, 1.0));
    vec3 rgbW = at(pos, vec2(-1.0, 0.0));
    vec3 rgbE = at(pos, vec2(1.0, 0.0));
    float lumaM = luma(rgbM);
    float lumaN = luma(rgbN);
    float lumaS = luma(rgbS);
    float lumaW = luma(rgbW);
    float lumaE = luma(rgbE);
    float rangeMin = min(lumaM, min(min(lumaN, lumaW), min(lumaS, lumaE)));
    float rangeMax = max(lumaM, max(max(lumaN, lumaW), max(lumaS, lumaE)));
    float range = rangeMax - rangeMin;
    if (range < max(edgeThresholdMin, rangeMax * edgeThreshold)) {
        gl_FragColor = vec4(rgbM, 1.0);
        return;
    }

    // Sub-pixel aliasing: how much the centre stands out of its cross.
    float lumaL = (lumaN + lumaW + lumaE + lumaS) * 0.25;
    float rangeL = abs(lumaL - lumaM);
    float blendL = min(subpixCap, max(0.0, rangeL / range - subpixTrim) * subpixTrimScale);

    vec3 rgbNW = at(pos, vec2(-1.0, -1.0));
    vec3 rgbNE = at(pos, vec2(1.0, -1.0));
    vec3 rgbSW = at(pos, vec2(-1.0, 1.0));
    vec3 rgbSE = at(pos, vec2(1.0, 1.0));
    vec3 rgbL = (rgbM + rgbN + rgbS + rgbW + rgbE + rgbNW + rgbNE + rgbSW + rgbSE) * (1.0 / 9.0);
    float lumaNW = luma(rgbNW);
    float lumaNE = luma(rgbNE);
    float lumaSW = luma(rgbSW);
    float lumaSE = luma(rgbSE);

    // Direction of the edge.
    float edgeVert = abs(0.25 * lumaNW - 0.5 * lumaN + 0.25 * lumaNE) + abs(0.50 * lumaW - lumaM + 0.50 * lumaE)
                     + abs(0.25 * lumaSW - 0.5 * lumaS + 0.25 * lumaSE);
    float edgeHorz = abs(0.25 * lumaNW - 0.5 * lumaW + 0.25 * lumaSW) + abs(0.50 * lumaN - lumaM + 0.50 * lumaS)
                     + abs(0.25 * lumaNE - 0.5 * lumaE + 0.25 * lumaSE);
    bool horzSpan = edgeHorz >= edgeVert;
    float lengthSign = horzSpan ? -dt.y : -dt.x;
    if (!horzSpan) {
        lumaN = lumaW;
        lumaS = lumaE;
    }
    float gradientN = abs(lumaN - lumaM);
    float gradientS = abs(lumaS - lumaM);
    lumaN = (lumaN + lumaM) * 0.5;
    lumaS = (lumaS + lumaM) * 0.5;
    // The side of the edge with the steeper gradient.
    if (gradientN < gradientS) {
        lumaN = lumaS;
        gradientN = gradientS;
        lengthSign = -lengthSign;
    }

    // Walk along the edge, half a pixel across it, to both of its ends.
    vec2 posN = pos;
    if (horzSpan)
        posN.y += lengthSign * 0.5;
    else
        posN.x += lengthSign * 0.5;
    gradientN *= searchThreshold;
    vec2 offNP = horzSpan ? vec2(dt.x, 0.0) : vec2(0.0, dt.y);
    vec2 posP = posN + offNP;
    posN -= offNP;
    float lumaEndN = lumaN;
    float lumaEndP = lumaN;
    bool doneN = false;
    bool doneP = false;
    for (int i = 0; i < searchSteps; ++i) {
        if (!doneN)
            lumaEndN = luma(texture(tex0, posN).rgb);
        if (!doneP)
            lumaEndP = luma(texture(tex0, posP).rgb);
        doneN = doneN || abs(lumaEndN - lumaN) >= gradientN;
        doneP = doneP || abs(lumaEndP - lumaN) >= gradientN;
        if (doneN && doneP)
            break;
        if (!doneN)
            posN -= offNP;
        if (!doneP)
            posP += offNP;
    }

    // Offset across the edge from the distance to its nearer end.
    float dstN = horzSpan ? pos.x - posN.x : pos.y - posN.y;
    float dstP = horzSpan ? posP.x - pos.x : posP.y - pos.y;
    bool directionN = dstN < dstP;
    lumaEndN = directionN ? lumaEndN : lumaEndP;
    if (((lumaM - lumaN) < 0.0) == ((lumaEndN - lumaN) < 0.0))
        lengthSign = 0.0;
    float spanLength = dstP + dstN;
    dstN = directionN ? dstN : dstP;
    float subPixelOffset = (0.5 + dstN * (-1.0 / max(spanLength, 1e-8))) * lengthSign;
    vec2 posF = pos;
    if (horzSpan)
        posF.y += subPixelOffset;
    else
        posF.x += subPixelOffset;
    vec3 rgbF = texture(tex0, posF).rgb;
    gl_FragColor = vec4(mix(rgbF, rgbL, blendL), 1.0);
}
