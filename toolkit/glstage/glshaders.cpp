/*
 * Turns shader source files into linked programs and uploads matrices, materials and lights to
 * them. loadShaders collects the stage files of one name and hands each to loadShaderFile, which
 * splices the text blocks of StgShaders into newer sources before compiling; the link comes last.
 * The setters then write the uniform names those blocks declare, so a field renamed in a block has
 * to be renamed in its setter too. Uniform calls act on the program in use, so a program must be
 * linked and then bound before its setters run.
 */
#include "glshaders.h"

#include "light.h"
#include "material.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <cmath>

namespace StgShaders {

// Declaring all of these in every stage is harmless: a uniform the shader does not use is dropped
// at link, its lookup by name then finds nothing, and the setter's write is ignored.
QString matrixBlock()
{
    return QStringLiteral("uniform mat4 stg_ModelViewMatrix;\n"
                          "uniform mat4 stg_ProjectionMatrix;\n"
                          "uniform mat4 stg_ModelViewProjectionMatrix;\n"
                          "uniform mat3 stg_NormalMatrix;\n"
                          "uniform mat4 stg_ModelViewMatrixInverse;\n"
                          "uniform mat4 stg_ProjectionMatrixInverse;\n"
                          "uniform mat4 stg_ModelViewProjectionMatrixInverse;\n"
                          "uniform mat4 stg_ModelViewMatrixTranspose;\n"
                          "uniform mat4 stg_ProjectionMatrixTranspose;\n"
                          "uniform mat4 stg_ModelViewProjectionMatrixTranspose;\n"
                          "uniform mat4 stg_ModelViewMatrixInverseTranspose;\n"
                          "uniform mat4 stg_ProjectionMatrixInverseTranspose;\n"
                          "uniform mat4 stg_ModelViewProjectionMatrixInverseTranspose;\n");
}

// The field names are the second half of the strings that setUniformLight and setUniformMap
// assemble, such as stg_Light[2].position or stg_Material.map_diffuse.scale. The block uses
// nothing from the other two.
QString structureBlock()
{
    return QStringLiteral("const int stg_MaxLights = 8;\n"
                          "struct STGLight {\n"
                          "vec4 color;\n"
                          "vec4 position;\n"
                          "vec4 direction;\n"
                          "float intensity;\n"
                          "float startAngle;\n"
                          "float startAngleCos;\n"
                          "float endAngle;\n"
                          "float endAngleCos;\n"
                          "float constantAttenuation;\n"
                          "float linearAttenuation;\n"
                          "float quadraticAttenuation;\n"
                          "sampler2DShadow shadow;\n"
                          "mat4 shadowMatrix;\n"
                          "};\n"
                          "struct STGMap {\n"
                          "float offset;\n"
                          "float amount;\n"
                          "vec2 scale;\n"
                          "sampler2D map;\n"
                          "};\n"
                          "struct STGMaterial {\n"
                          "float transparency;\n"
                          "float reflectivity;\n"
                          "float iof;\n"
                          "float dispersion;\n"
                          "vec4 color_diffuse;\n"
                          "vec4 color_specular;\n"
                          "vec4 color_self_illumination;\n"
                          "STGMap map_diffuse;\n"
                          "STGMap map_normal;\n"
                          "STGMap map_relief;\n"
                          "STGMap map_self_illumination;\n"
                          "STGMap map_specularity;\n"
                          "STGMap map_specular;\n"
                          "};\n"
                          "uniform STGLight stg_AmbientLight;\n"
                          "uniform STGLight stg_Light[stg_MaxLights];\n"
                          "uniform STGMaterial stg_Material;\n");
}

// The two outputs of the vertex block pair by name with the two inputs of the fragment block, so
// they must change together. Any other stage gets an empty string, so a geometry source declares
// its own inputs and outputs.
QString stageBlock(QOpenGLShader::ShaderType type)
{
    if (type == QOpenGLShader::Vertex)
        return QStringLiteral(
            "in vec3 stg_Normal;\n"
            "in vec3 stg_Tangent;\n"
            "in vec3 stg_Bitangent;\n"
            "in vec2 stg_Texture;\n"
            "in vec4 stg_Color;\n"
            "out vec2 stg_FragTexture;\n"
            "out vec4 stg_FragColor;\n"
            "in vec3 stg_Vertex;\n"
            "vec4 stg_ftransform() {return stg_ModelViewProjectionMatrix * vec4(stg_Vertex, 1.);}\n");
    if (type == QOpenGLShader::Fragment)
        return QStringLiteral("in vec2 stg_FragTexture;\n"
                              "in vec4 stg_FragColor;\n"
                              "out vec4 stg_FragData[gl_MaxDrawBuffers];\n");
    return QString();
}

}  // namespace StgShaders

// Returns the text in its final form, with the blocks inserted where they apply, or an empty
// string if the file cannot be opened. The result does not tell whether the text compiled. With a
// null program the text is only assembled.
QString loadShaderFile(QOpenGLShaderProgram *program, QOpenGLShader::ShaderType type, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    // The source ends at its first NUL byte, so padding after it does not reach the compiler.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QString text = QString::fromUtf8(bytes);
    const int p = text.indexOf(QLatin1String("#version"));
    int version = 0;
    if (p >= 0) {
        const int end = text.indexOf(QLatin1Char('\n'), p);
        // The rest of the line after the eight characters of "#version" must be a plain number:
        // "#version 330" gives 330, while "#version 330 core" does not convert and counts as 0.
        const QString number = text.mid(p + 8, end < 0 ? -1 : end - p - 8).trimmed();
        bool ok = false;
        version = number.toInt(&ok);
        if (!ok)
            version = 0;
    }
    // Sources of an older version, or with no readable one, are compiled exactly as written and
    // get none of the stg_ declarations.
    if (version < 150) {
        if (program)
            program->addShaderFromSourceCode(type, text);
        return text;
    }
    const int lineEnd = text.indexOf(QLatin1Char('\n'), p);
    if (lineEnd < 0)
        return text;
    // GLSL allows only comments and white space before #version, so the blocks go on the line
    // after it. The matrix block must precede the stage block, whose stg_ftransform uses a matrix
    // uniform. The inserted lines count in the line numbers of compile messages.
    text.insert(lineEnd + 1,
                StgShaders::matrixBlock() + StgShaders::structureBlock() + StgShaders::stageBlock(type));
    if (program)
        program->addShaderFromSourceCode(type, text);
    return text;
}

// Each stage is optional: "selection" picks up selection.geom, selection.vert and selection.frag,
// whichever exist in the folder. The name becomes a file name filter, so wildcard characters in it
// would match further files. Returns false for a null program or a failed link.
bool loadShaders(QOpenGLShaderProgram *program, const QString &name, const QString &folder)
{
    if (!program)
        return false;
    // Lets the same program object be loaded again; otherwise the old and new sources of a stage
    // would both be attached, each with its own main.
    program->removeAllShaders();
    const QDir dir(folder);
    const struct
    {
        const char *extension;
        QOpenGLShader::ShaderType type;
    } stages[] = {{".geom", QOpenGLShader::Geometry},
                  {".vert", QOpenGLShader::Vertex},
                  {".frag", QOpenGLShader::Fragment}};
    for (const auto &stage : stages) {
        const QFileInfoList files = dir.entryInfoList(QStringList{name + QLatin1String(stage.extension)},
                                                      QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &file : files)
            loadShaderFile(program, stage.type, file.absoluteFilePath());
    }
    // Generic attribute 0 aliases the fixed-function vertex position, so
    // objects drawn with client arrays or glVertex still reach stg_Vertex
    // while one of these programs is bound.
    if (!program->shaders().isEmpty())
        program->bindAttributeLocation("stg_Vertex", 0);
    // Has to follow bindAttributeLocation, because an attribute location takes effect only at the
    // next link. After a failure isLinked() is false, which makes the setters below return early.
    if (!program->link()) {
        qDebug() << QStringLiteral("[GLStage] Shader \"") + name + QStringLiteral("\" link error: ")
                        + program->log();
        return false;
    }
    return true;
}

namespace {

bool usable(QOpenGLShaderProgram *program)
{
    return program && program->isLinked();
}

QVector4D colourVector(const QColor &c)
{
    return QVector4D(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
}

}  // namespace

// Matrices apply from right to left, so projection * modelview takes a vertex to view space first
// and to clip space second. The previous-frame pair defaults to identity for callers that do not
// track motion.
void setUniformMatrices(QOpenGLShaderProgram *program, QMatrix4x4 projection, QMatrix4x4 modelview,
                        QMatrix4x4 prevprojection, QMatrix4x4 prevmodelview)
{
    if (!usable(program))
        return;
    const QMatrix4x4 mvp = projection * modelview;
    program->setUniformValue("stg_ModelViewMatrix", modelview);
    program->setUniformValue("stg_ProjectionMatrix", projection);
    program->setUniformValue("prev_ModelViewProjectioMatrix", prevprojection * prevmodelview);
    program->setUniformValue("prev_ModelViewMatrix", prevmodelview);
    program->setUniformValue("stg_ModelViewProjectionMatrix", mvp);
    // The normal matrix is the transposed inverse of the upper 3x3 part, which keeps normals
    // perpendicular to their surface under uneven scaling. Qt gives the identity if that part
    // cannot be inverted.
    program->setUniformValue("stg_NormalMatrix", modelview.normalMatrix());
    program->setUniformValue("stg_ModelViewMatrixTranspose", modelview.transposed());
    program->setUniformValue("stg_ProjectionMatrixTranspose", projection.transposed());
    program->setUniformValue("stg_ModelViewProjectionMatrixTranspose", mvp.transposed());
}

// Writes the numbers and the sampler unit of one map. It binds no texture; the caller must have
// put the map's image on the given unit.
void setUniformMap(QOpenGLShaderProgram *program, const QString &mapName, const Map &map, int unit,
                   int defaultUnit)
{
    if (!usable(program))
        return;
    const QString p = QStringLiteral("stg_Material.") + mapName;
    program->setUniformValue((p + QStringLiteral(".offset")).toLatin1().constData(), map.color_offset);
    program->setUniformValue((p + QStringLiteral(".amount")).toLatin1().constData(), map.color_amount);
    program->setUniformValue((p + QStringLiteral(".scale")).toLatin1().constData(), map.bitmap_scale);
    // A map without a texture samples defaultUnit, so the shader needs no branch for it, but a
    // neutral image must then be bound to that unit.
    program->setUniformValue((p + QStringLiteral(".map")).toLatin1().constData(),
                             map.bitmap_id != 0 ? unit : defaultUnit);
}

void setUniformMaterial(QOpenGLShaderProgram *program, const Material &m)
{
    if (!usable(program))
        return;
    const int colour = program->attributeLocation("stg_Color");
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // With no array enabled for stg_Color, this constant value is what every vertex receives.
    // Transparency is folded into its alpha: a diffuse alpha of 1 and a transparency of 0.25 give
    // 0.75. The stg_Material colours below keep their own alpha.
    if (colour >= 0 && context)
        context->functions()->glVertexAttrib4f(
            GLuint(colour), float(m.color_diffuse.redF()), float(m.color_diffuse.greenF()),
            float(m.color_diffuse.blueF()), (1.f - m.transparency) * float(m.color_diffuse.alphaF()));
    program->setUniformValue("stg_Material.transparency", m.transparency);
    program->setUniformValue("stg_Material.reflectivity", m.reflectivity);
    program->setUniformValue("stg_Material.iof", m.iof);
    program->setUniformValue("stg_Material.dispersion", m.dispersion);
    program->setUniformValue("stg_Material.color_diffuse", colourVector(m.color_diffuse));
    program->setUniformValue("stg_Material.color_self_illumination", colourVector(m.color_self_illumination));
    program->setUniformValue("stg_Material.color_specular", colourVector(m.color_specular));
    // Units 0 to 5 belong to the maps in this order and must match the units the textures are
    // bound to. Unit 6 is the fallback for all but the normal map, which has unit 7 because an
    // image neutral for colours does not encode a flat normal.
    setUniformMap(program, QStringLiteral("map_diffuse"), m.map_diffuse, 0, 6);
    setUniformMap(program, QStringLiteral("map_normal"), m.map_normal, 1, 7);
    setUniformMap(program, QStringLiteral("map_relief"), m.map_relief, 2, 6);
    setUniformMap(program, QStringLiteral("map_self_illumination"), m.map_self_illumination, 3, 6);
    setUniformMap(program, QStringLiteral("map_specularity"), m.map_specularity, 4, 6);
    setUniformMap(program, QStringLiteral("map_specular"), m.map_specular, 5, 6);
}

// The matrix takes world space to the space the shader lights in; the identity leaves the light in
// world space. The name is the full prefix of the structure, such as stg_Light[0].
void setUniformLight(QOpenGLShaderProgram *program, Light *light, const QString &n, const QMatrix4x4 &matrix,
                     int shadow)
{
    if (!usable(program) || !light)
        return;
    const QMatrix4x4 t = matrix * light->world_matrix;
    const QVector4D position = t * QVector4D(0, 0, 0, 1);
    // Transforming a point one direction away and subtracting the position cancels any
    // translation. If t only moves by (0, 5, 0), a direction of (0, -1, 0) gives (0, 4, 0) - (0,
    // 5, 0), which is (0, -1, 0) again with w 0.
    const QVector4D direction = (t * QVector4D(light->direction, 1) - position).normalized();
    // The light stores full cone angles and the shader gets half angles: an angle_end of 90 is
    // sent as 45. An omni light keeps 180, whose cosine is -1, so no direction falls outside its
    // cone.
    float start = 180.f, end = 180.f;
    if (light->light_type != Light::Omni) {
        start = light->angle_start / 2.f;
        end = light->angle_end / 2.f;
    }
    auto name = [&n](const char *field) { return (n + QLatin1Char('.') + QLatin1String(field)).toLatin1(); };
    program->setUniformValue(name("position").constData(), position);
    program->setUniformValue(name("direction").constData(), direction);
    program->setUniformValue(name("intensity").constData(), light->intensity);
    program->setUniformValue(name("startAngle").constData(), start);
    program->setUniformValue(name("startAngleCos").constData(), std::cos(start * 0.017453292f));
    program->setUniformValue(name("endAngle").constData(), end);
    program->setUniformValue(name("endAngleCos").constData(), std::cos(end * 0.017453292f));
    program->setUniformValue(name("color").constData(), light->material.color_diffuse);
    program->setUniformValue(name("constantAttenuation").constData(), light->decay_const);
    program->setUniformValue(name("linearAttenuation").constData(), light->decay_linear);
    program->setUniformValue(name("quadraticAttenuation").constData(), light->decay_quadratic);
    // This is a texture unit number for the shadow sampler. The depth map must be bound there, and
    // shadow_matrix must already have been computed for it.
    program->setUniformValue(name("shadow").constData(), shadow);
    program->setUniformValue(name("shadowMatrix").constData(), light->shadow_matrix);
}

void setUniformLights(QOpenGLShaderProgram *program, const QVector<Light *> &lights, const QMatrix4x4 &matrix,
                      int shadowStart)
{
    // Light i samples its shadow from unit shadowStart + i: a start of 8 gives the first three
    // lights units 8, 9 and 10. A null entry uses up its index and unit but writes nothing, so
    // that slot keeps its earlier values. Indices from stg_MaxLights upwards name no declared
    // uniform and are ignored.
    for (int i = 0; i < lights.size(); ++i)
        setUniformLight(program, lights.at(i), QStringLiteral("stg_Light[%1]").arg(i), matrix,
                        shadowStart + i);
}
