/*
 * Builds a flat object tree from a COLLADA document. loadFromDAEFile checks the raw bytes, parses
 * them into a DOM, reads the effects into materials, and links material symbols to effects.
 * Geometries and lights are then built once as prototypes, stored by id. Walking the scene gives a
 * list of placements, each a referenced id, a node name and an accumulated matrix, and every
 * placement that names a prototype gets clones of it under the root. Light directions are resolved
 * last, as they need the finished clones and the placements of their target nodes; the prototypes
 * are deleted after that.
 */
#include "loaderdae.h"

#include "light.h"
#include "modelimport.h"

#include <QDebug>
#include <QDomDocument>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Nodes nested deeper than this are not walked (the walk recurses).
const int MaxNodeDepth = 256;
// Documents nested deeper than this are refused before they are parsed.
const int MaxElementDepth = 1024;

// The four characters XML counts as white space. QChar::isSpace would accept more, such as the
// no-break space.
bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
           || c == QLatin1Char('\t');
}

// The tokens of a number list: split at white space, empty ones dropped.
template <typename Read>
void tokens(const QString &text, Read read)
{
    const int size = text.size();
    int i = 0;
    while (i < size) {
        while (i < size && isSpace(text.at(i)))
            ++i;
        const int start = i;
        while (i < size && !isSpace(text.at(i)))
            ++i;
        // White space at the end of the text leaves start equal to size, so no empty token is
        // passed on. The reference points into text and is valid only while text lives.
        if (i > start)
            read(text.midRef(start, i - start));
    }
}

// A token that is not a number becomes 0 and keeps its place, so the values after it do not shift
// against their stride.
QVector<float> floats(const QString &text)
{
    QVector<float> out;
    tokens(text, [&out](const QStringRef &t) { out.append(t.toFloat()); });
    return out;
}

// As in floats, a token that does not parse, or does not fit an int, counts as 0 and keeps its
// place.
QVector<int> ints(const QString &text)
{
    QVector<int> out;
    tokens(text, [&out](const QStringRef &t) { out.append(t.toInt()); });
    return out;
}

QString withoutHash(const QString &ref)
{
    return ref.startsWith(QLatin1Char('#')) ? ref.mid(1) : ref;
}

// Searches at any depth and not just among direct children, in document order. A null element
// gives an empty list, so callers can pass the result of a lookup that failed.
QList<QDomElement> below(const QDomElement &e, const QString &name)
{
    QList<QDomElement> out;
    const QDomNodeList list = e.elementsByTagName(name);
    for (int i = 0; i < list.size(); ++i)
        out.append(list.at(i).toElement());
    return out;
}

// Gives a null element when there is no match; its text and attributes read as empty.
QDomElement firstBelow(const QDomElement &e, const QString &name)
{
    return e.elementsByTagName(name).at(0).toElement();
}

// A document type may define entities, whose expansion has no bound: such a
// file is refused before it is parsed.
bool declaresDocumentType(const QByteArray &data)
{
    static const char word[] = "doctype";
    for (int at = data.indexOf("<!"); at >= 0; at = data.indexOf("<!", at + 2)) {
        // Two characters of the mark and seven letters make 9 bytes. With fewer left this match
        // cannot be the word, and later matches have fewer still.
        if (data.size() - at < 9)
            return false;
        bool same = true;
        // Setting bit 0x20 lowers an ASCII capital: D is 0x44 and becomes 0x64, d. The scan is on
        // plain bytes, so the word behind the same mark inside a comment refuses the file too.
        for (int k = 0; k < 7 && same; ++k)
            same = (data.at(at + 2 + k) | 0x20) == word[k];
        if (same)
            return true;
    }
    return false;
}

// The deepest element nesting of the document, counted on its bytes
// (comments, character data, declarations and processing instructions
// passed over, quoted attribute values too); stops counting once beyond
// `limit`. The DOM is built and destroyed recursively, so a document nested
// deeper than any model is would exhaust the stack.
int elementDepth(const QByteArray &data, int limit)
{
    const char *p = data.constData();
    const int size = data.size();
    int depth = 0, deepest = 0;
    // Gives the position just behind the end mark, or the size when the mark is missing, which
    // ends the main loop.
    auto skipTo = [&](int from, const char *end) {
        const int at = data.indexOf(end, from);
        return at < 0 ? size : at + int(strlen(end));
    };
    for (int i = 0; i < size && deepest <= limit;) {
        if (p[i] != '<') {
            ++i;
            continue;
        }
        // Comments and character data are tested before the general case: that one ends at the
        // first closing bracket, which may well stand inside a comment.
        if (data.mid(i, 4) == "<!--") {
            i = skipTo(i + 4, "-->");
        } else if (data.mid(i, 9) == "<![CDATA[") {
            i = skipTo(i + 9, "]]>");
        } else if (i + 1 < size && (p[i + 1] == '?' || p[i + 1] == '!')) {
            i = skipTo(i + 2, ">");
        } else {
            const bool closing = i + 1 < size && p[i + 1] == '/';
            int j = i + 1;
            char quote = 0;
            for (; j < size; ++j) {
                if (quote) {
                    // Only the quote character that opened the value closes it, so an apostrophe
                    // inside double quotes, or a closing bracket inside either, does not end the
                    // tag.
                    if (p[j] == quote)
                        quote = 0;
                } else if (p[j] == '"' || p[j] == '\'') {
                    quote = p[j];
                } else if (p[j] == '>') {
                    break;
                }
            }
            const bool empty = j < size && j > i + 1 && p[j - 1] == '/';
            // A stray closing tag cannot take the depth below 0, where it would hide the nesting
            // that follows. An element that closes itself leaves the depth as it is.
            if (closing)
                depth = qMax(0, depth - 1);
            else if (!empty)
                deepest = qMax(deepest, ++depth);
            i = j + 1;
        }
    }
    return deepest;
}

// The matrix and the name are passed by value, so what a node changes reaches its own children and
// not its siblings. A node without a name attribute takes the name of its nearest named ancestor.
void readSceneAt(const QDomElement &node, QMatrix4x4 m, QVector<DAEPlacement> &out, QString name, int depth)
{
    if (depth > MaxNodeDepth) {
        qDebug().noquote() << "[Loader DAE] nodes nested deeper than" << MaxNodeDepth << "are not read";
        return;
    }
    if (node.hasAttribute(QStringLiteral("name")))
        name = node.attribute(QStringLiteral("name"));
    // Children are handled in document order, and each transform multiplies on the right. A
    // translation by 1 and then a scale by 2 along x take the point 1 to 2 * 1 + 1 = 3. A nested
    // node or an instance gets the matrix as it stands when the walk reaches it.
    for (QDomElement c = node.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("translate")) {
            const QVector4D v = readXMLVector(c);
            m.translate(v.toVector3D());
        } else if (tag == QLatin1String("rotate")) {
            const QVector4D v = readXMLVector(c);
            // The file gives the axis first and the angle in degrees fourth. A vector of three
            // numbers has w 0 and so turns nothing.
            if (v.w() != 0.f)
                m.rotate(v.w(), v.toVector3D());
        } else if (tag == QLatin1String("scale")) {
            const QVector4D v = readXMLVector(c);
            m.scale(v.toVector3D());
        } else if (tag == QLatin1String("matrix")) {
            m = m * readXMLMatrix(c);
        } else if (tag == QLatin1String("node")) {
            readSceneAt(c, m, out, name, depth + 1);
        } else if (tag == QLatin1String("instance_geometry") || tag == QLatin1String("instance_light")) {
            out.append(DAEPlacement(qMakePair(withoutHash(c.attribute(QStringLiteral("url"))), name), m));
        }
    }
    // Every walked node also adds an entry with an empty id. It places no object, but it lets the
    // loader find a light's target node by name.
    out.append(DAEPlacement(qMakePair(QString(), name), m));
}

// One number array cut into elements. Components the stride does not provide are 0, and those
// beyond the third are passed over.
struct Source
{
    QVector<Vector3d> vectors;
    bool usable = false;
};

// The objects of one geometry, one per triangle set whose inputs all read
// whole; null entries are not made.
QList<GLObjectBase *> readGeometry(const QDomElement &geometry, const QVector<Material> &materials,
                                   const QHash<QString, QString> &bindings)
{
    QList<GLObjectBase *> out;
    const QDomElement mesh = geometry.firstChildElement(QStringLiteral("mesh"));
    // A triangle set's position input names a vertices element, which in turn names the real
    // source. aliases maps the first id to the second; the other inputs name their source
    // directly.
    QHash<QString, Source> sources;
    QHash<QString, QString> aliases;
    const QList<QDomElement> vertices = below(mesh, QStringLiteral("vertices"));
    for (const QDomElement &source : below(mesh, QStringLiteral("source"))) {
        const QString sid = source.attribute(QStringLiteral("id"));
        for (const QDomElement &v : vertices)
            if (v.firstChildElement(QStringLiteral("input")).attribute(QStringLiteral("source"))
                == QLatin1Char('#') + sid)
                aliases[v.attribute(QStringLiteral("id"))] = sid;
        const int stride = source.firstChildElement(QStringLiteral("technique_common"))
                               .firstChildElement(QStringLiteral("accessor"))
                               .attribute(QStringLiteral("stride"))
                               .toInt();
        const QVector<float> values = floats(source.firstChildElement(QStringLiteral("float_array")).text());
        Source &s = sources[sid];
        // With a repeated id the later source replaces the earlier one instead of adding to it.
        s.vectors.clear();
        // A stride below 1 would never step on; an array that does not end
        // on a whole element is short. Either makes the source unusable.
        s.usable = stride >= 1 && values.size() % stride == 0;
        if (!s.usable)
            continue;
        s.vectors.reserve(values.size() / stride);
        // 12 values with stride 3 give 4 vectors; the same 12 with stride 2 give 6, each with a
        // third component of 0.
        for (int k = 0; k < values.size(); k += stride)
            s.vectors.append(Vector3d(values.at(k), stride >= 2 ? values.at(k + 1) : 0.f,
                                      stride >= 3 ? values.at(k + 2) : 0.f));
    }

    for (const QDomElement &triangles : below(mesh, QStringLiteral("triangles"))) {
        // The attribute holds a symbol, not a material id. An unbound symbol gives an empty effect
        // name.
        const QString effect = bindings.value(triangles.attribute(QStringLiteral("material")));
        const QVector<int> indices = ints(triangles.firstChildElement(QStringLiteral("p")).text());
        const QList<QDomElement> inputs = below(triangles, QStringLiteral("input"));
        const int n = inputs.size();
        // Held by a smart pointer until the set has proved whole, so a dropped set frees its
        // half-filled object.
        std::unique_ptr<GLObjectBase> o(new GLObjectBase());
        o->material = ModelImport::materialByName(materials, effect);
        qDebug().noquote() << "  tri" << o->material.name << effect;
        o->vbo.changed = true;
        // A set that does not read whole (no inputs, a short index list, no
        // or two position inputs, two normal inputs, an offset outside the
        // corner, an unusable source, an index outside its source) is
        // dropped: a partial set would pair the arrays wrong.
        bool whole = n > 0 && indices.size() % n == 0 && (indices.size() / n) % 3 == 0;
        // One position input, at most one normal input: the arrays then
        // pair corner by corner.
        int positionInputs = 0, normalInputs = 0;
        for (const QDomElement &input : inputs) {
            const QString semantic = input.attribute(QStringLiteral("semantic")).toLower();
            positionInputs += semantic == QLatin1String("vertex");
            normalInputs += semantic == QLatin1String("normal");
        }
        whole = whole && positionInputs == 1 && normalInputs <= 1;
        for (int in = 0; in < n && whole; ++in) {
            const QDomElement &input = inputs.at(in);
            const QString semantic = input.attribute(QStringLiteral("semantic")).toLower();
            QVector<float> *target = nullptr;
            int components = 3;
            if (semantic == QLatin1String("vertex"))
                target = &o->vbo.vertices;
            else if (semantic == QLatin1String("normal"))
                target = &o->vbo.normals;
            else if (semantic == QLatin1String("texcoord")) {
                target = &o->vbo.texcoords;
                components = 2;
            }
            // Inputs with other semantics are passed over without a check, but they still count in
            // n, because their indices take up room in every corner.
            if (!target)
                continue;
            const int offset = input.attribute(QStringLiteral("offset")).toInt();
            const QString name = withoutHash(input.attribute(QStringLiteral("source")));
            // A name that is not an alias stands for itself, so position inputs and the others go
            // through the same lookup.
            const auto s = sources.constFind(aliases.value(name, name));
            if (offset < 0 || offset >= n || s == sources.constEnd() || !s->usable) {
                whole = false;
                break;
            }
            const QVector<Vector3d> &list = s->vectors;
            target->reserve(target->size() + indices.size() / n * components);
            // Starts at the input's own offset and steps over the other inputs: with n = 2 and
            // offset 1 it reads entries 1, 3, 5 and so on. The arrays come out unindexed, in
            // corner order.
            for (int i = offset; i < indices.size(); i += n) {
                const int idx = indices.at(i);
                if (idx < 0 || idx >= list.size()) {
                    whole = false;
                    break;
                }
                const Vector3d &v = list.at(idx);
                target->append(v.p0);
                target->append(v.p1);
                if (components == 3)
                    target->append(v.p2);
            }
        }
        if (!whole) {
            qDebug().noquote() << "[Loader DAE] a triangle set of" << geometry.attribute(QStringLiteral("id"))
                               << "does not read whole and is dropped";
            continue;
        }
        // Ownership passes to the caller through the list.
        out.append(o.release());
    }
    return out;
}

// Null for a light without a name, for the ambient environment light, and for kinds other than
// point and spot. The caller owns the result.
Light *readLight(const QDomElement &e)
{
    const QString name = e.attribute(QStringLiteral("name"));
    if (name.isEmpty() || name == QLatin1String("EnvironmentAmbientLight"))
        return nullptr;
    const QDomElement kind = e.firstChildElement(QStringLiteral("technique_common")).firstChildElement();
    std::unique_ptr<Light> l(new Light());
    if (kind.tagName() == QLatin1String("point"))
        l->light_type = Light::Omni;
    else if (kind.tagName() == QLatin1String("spot"))
        l->light_type = Light::Cone;
    else
        return nullptr;
    l->name = name;
    l->material.color_diffuse = readXMLColor(kind);
    l->checkPass();
    const QDomElement multiplier = firstBelow(e, QStringLiteral("multiplier"));
    if (!multiplier.isNull())
        l->intensity = multiplier.text().toFloat();
    // Read after multiplier, so it wins when both are present. With neither, the intensity a new
    // Light has is kept.
    const QDomElement intensity = firstBelow(e, QStringLiteral("intensity"));
    if (!intensity.isNull())
        l->intensity = intensity.text().toFloat();
    const QColor c = l->material.color_diffuse;
    auto divided = [&l](int channel) {
        // Written as a negated comparison so that not-a-number is caught along with zero and
        // negative values, before it is divided by.
        if (!(l->intensity > 0.f))
            return 0;
        return int(qBound(0.f, std::trunc(float(channel) / l->intensity), 255.f));
    };
    // The stored colour is divided by the intensity, cut to a whole number and clamped. With
    // intensity 3 a channel of 200 becomes 66; with 0.5 it would be 400 and becomes 255.
    l->material.color_diffuse =
        QColor(divided(c.red()), divided(c.green()), divided(c.blue()), divided(c.alpha()));
    l->checkPass();
    const QString constant = kind.firstChildElement(QStringLiteral("constant_attenuation")).text();
    const QString linear = kind.firstChildElement(QStringLiteral("linear_attenuation")).text();
    const QString quadratic = kind.firstChildElement(QStringLiteral("quadratic_attenuation")).text();
    // An empty text means the element is missing or blank, and the light keeps the attenuation it
    // was made with.
    if (!constant.isEmpty())
        l->decay_const = constant.toFloat();
    if (!linear.isEmpty())
        l->decay_linear = linear.toFloat();
    if (!quadratic.isEmpty())
        l->decay_quadratic = quadratic.toFloat();
    if (l->light_type == Light::Cone) {
        const QDomElement falloff = firstBelow(e, QStringLiteral("decay_falloff"));
        const QDomElement hotspot = firstBelow(e, QStringLiteral("hotspot_beam"));
        if (!falloff.isNull())
            l->angle_end = falloff.text().toFloat();
        if (!hotspot.isNull())
            l->angle_start = hotspot.text().toFloat();
    }
    return l.release();
}

}  // namespace

// A missing child element or a text that is no number gives 0.
float readXMLFloat(const QDomElement &e)
{
    return e.firstChildElement(QStringLiteral("float")).text().trimmed().toFloat();
}

// The invalid colour signals that there is nothing usable, and readMaterials then leaves the
// material's colour alone. A missing fourth number means an alpha of 1.
QColor readXMLColor(const QDomElement &e)
{
    const QVector<float> v = floats(e.firstChildElement(QStringLiteral("color")).text());
    if (v.size() < 3)
        return QColor();
    const float a = v.size() >= 4 ? v.at(3) : 1.f;
    for (float c : {v.at(0), v.at(1), v.at(2), a})
        if (!(c >= 0.f && c <= 1.f))
            return QColor();
    return QColor::fromRgbF(v.at(0), v.at(1), v.at(2), a);
}

// Three numbers leave w at 0, four fill it, as a rotation needs for its angle. A list of another
// length gives the zero vector.
QVector4D readXMLVector(const QDomElement &e)
{
    const QVector<float> v = floats(e.text());
    if (v.size() == 3)
        return QVector4D(v.at(0), v.at(1), v.at(2), 0.f);
    if (v.size() == 4)
        return QVector4D(v.at(0), v.at(1), v.at(2), v.at(3));
    return QVector4D();
}

// Both the file and this constructor take the 16 values row by row, so no transposing is needed. A
// list of another length gives the identity.
QMatrix4x4 readXMLMatrix(const QDomElement &e)
{
    const QVector<float> v = floats(e.text());
    if (v.size() != 16)
        return QMatrix4x4();
    return QMatrix4x4(v.constData());
}

// Follows the texture reference to an image file path. The name leads to a sampler parameter, the
// sampler to a surface parameter, the surface to an image id, and the image to its path. An empty
// result means that some step found nothing.
QString readXMLTexture(const QDomElement &e, const QDomElement &profile, const QDomElement &images)
{
    QString ref = e.firstChildElement(QStringLiteral("texture")).attribute(QStringLiteral("texture"));
    if (ref.isEmpty())
        return QString();
    const QList<QDomElement> params = below(profile, QStringLiteral("newparam"));
    QString image;
    // Without parameters the texture attribute is taken as the image id itself.
    if (params.isEmpty()) {
        image = ref;
    } else {
        int pass = 0;
        // A sampler and its surface take two passes. The limit ends chains that never reach a
        // surface, such as a sampler that names itself or a name no parameter has, and those give
        // no texture.
        for (; pass < 10 && !ref.isEmpty(); ++pass) {
            for (const QDomElement &p : params) {
                if (p.attribute(QStringLiteral("sid")) != ref)
                    continue;
                const QDomElement first = p.firstChildElement();
                if (first.tagName() == QLatin1String("sampler2D")) {
                    ref = first.firstChildElement(QStringLiteral("source")).text();
                    break;
                }
                if (first.tagName() == QLatin1String("surface")) {
                    image = first.firstChildElement(QStringLiteral("init_from")).text();
                    ref.clear();
                    break;
                }
            }
        }
        if (pass >= 10)
            return QString();
    }
    if (image.isEmpty())
        return QString();
    QString path;
    bool found = false;
    for (const QDomElement &i : below(images, QStringLiteral("image")))
        if (i.attribute(QStringLiteral("id")) == image) {
            path = i.firstChildElement(QStringLiteral("init_from")).text();
            found = true;
            break;
        }
    if (!found)
        return QString();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1String("file:")) && path.mid(5, 3) != QLatin1String("///"))
        path.insert(6, QLatin1Char('/'));
    const QUrl url(path);
    if (!url.isLocalFile())
        return QString();
    QString local = url.toLocalFile();
    // Where the local path keeps a slash before the drive letter, it is removed: /C:/a.png becomes
    // C:/a.png.
    if (local.size() >= 3 && local.at(0) == QLatin1Char('/') && local.at(2) == QLatin1Char(':')
        && local.at(1).isLetter())
        local.remove(0, 1);
    if (local == QLatin1String("/"))
        return QString();
    return local;
}

void readScene(const QDomElement &node, QMatrix4x4 m, QVector<DAEPlacement> &out, QString name)
{
    readSceneAt(node, m, out, name, 0);
}

// The fbx flag changes just how transparency is read. An empty modelFolder sends map paths through
// storedName, any other has them resolved against that folder.
QVector<Material> LoaderDAE::readMaterials(const QDomElement &effects, const QDomElement &images, bool fbx,
                                           const QString &modelFolder)
{
    auto place = [&modelFolder](const QString &path) {
        return modelFolder.isEmpty() ? ModelImport::storedName(path)
                                     : ModelImport::resolve(path, modelFolder);
    };
    QVector<Material> out;
    for (const QDomElement &effect : below(effects, QStringLiteral("effect"))) {
        Material m;
        m.name = effect.attribute(QStringLiteral("id"));
        const QDomElement profile = effect.firstChildElement(QStringLiteral("profile_COMMON"));
        const QDomElement technique = profile.firstChildElement(QStringLiteral("technique"));
        // The shading model is taken by position, as the first child of the technique, so its
        // element name does not matter.
        const QDomElement shader = technique.firstChildElement();
        const QColor emission = readXMLColor(shader.firstChildElement(QStringLiteral("emission")));
        const QColor diffuse = readXMLColor(shader.firstChildElement(QStringLiteral("diffuse")));
        const QColor specular = readXMLColor(shader.firstChildElement(QStringLiteral("specular")));
        // An invalid colour leaves the value a new Material starts with.
        if (emission.isValid())
            m.color_self_illumination = emission;
        if (diffuse.isValid())
            m.color_diffuse = diffuse;
        if (specular.isValid())
            m.color_specular = specular;
        // Falls as shininess grows: 0 or a missing element gives 2 / 1 = 2, 1 gives about 0.74,
        // and at 100 the float exponential overflows to infinity, which gives 0.
        m.map_specularity.color_amount =
            2.f / std::exp(readXMLFloat(shader.firstChildElement(QStringLiteral("shininess"))));
        // Without the element the effect is opaque (COLLADA's default
        // transparency of 1 with the usual opaque mode), not invisible.
        const QDomElement transparency = shader.firstChildElement(QStringLiteral("transparency"));
        if (!transparency.isNull()) {
            const float t = readXMLFloat(transparency);
            // The two kinds of file count in opposite directions: 0.25 is kept as it is for fbx
            // and becomes 0.75 otherwise, so a plain COLLADA value of 1 ends as 0.
            m.transparency = fbx ? t : 1.f - t;
        }
        const QString diffuseMap =
            readXMLTexture(shader.firstChildElement(QStringLiteral("diffuse")), profile, images);
        if (!diffuseMap.isEmpty())
            m.map_diffuse.bitmap_path = place(diffuseMap);
        // The bump map is not part of the shading model; it sits below the first child of the
        // technique's extra element, whatever that child is called.
        const QDomElement bump = technique.firstChildElement(QStringLiteral("extra"))
                                     .firstChildElement()
                                     .firstChildElement(QStringLiteral("bump"));
        const QString bumpMap = readXMLTexture(bump, profile, images);
        if (!bumpMap.isEmpty())
            m.map_normal.bitmap_path = place(bumpMap);
        out.append(m);
        qDebug().noquote() << "** Material" << m.name;
        qDebug().noquote() << "   emission" << m.color_self_illumination;
        qDebug().noquote() << "   diffuse" << m.color_diffuse;
        qDebug().noquote() << "   specular" << m.color_specular;
        qDebug().noquote() << "   transparency" << m.transparency;
    }
    return out;
}

Material LoaderDAE::materialByName(const QVector<Material> &materials, const QString &name)
{
    return ModelImport::materialByName(materials, name);
}

// The size check comes before the file is read, and both byte checks come before the parser, which
// they protect. The root is made after the last refusal, so the early returns have nothing to
// free.
GLObjectBase *loadFromDAEFile(const QString &path, float scale)
{
    Q_UNUSED(scale)
    if (!QFileInfo(path).isFile()) {
        qDebug().noquote() << QStringLiteral("[Loader DAE] Error: can`t open \"") + path + QLatin1Char('"');
        return nullptr;
    }
    if (!ModelImport::sizeAllowed(path, "[Loader DAE]"))
        return nullptr;
    const QByteArray data = ModelImport::readAll(path);
    const QString parseError = QStringLiteral("[Loader DAE] Error: can`t parse \"") + path + QLatin1Char('"');
    if (declaresDocumentType(data)) {
        qDebug().noquote() << parseError;
        qDebug().noquote() << "[Loader DAE] a document type declaration is not accepted";
        return nullptr;
    }
    if (elementDepth(data, MaxElementDepth) > MaxElementDepth) {
        qDebug().noquote() << parseError;
        qDebug().noquote() << "[Loader DAE] elements nested deeper than" << MaxElementDepth
                           << "are not accepted";
        return nullptr;
    }
    QDomDocument doc;
    // Empty data is refused here as well, so a file that yields no bytes ends in the same message
    // as one that does not parse. Namespace processing is off, and element names are compared as
    // written.
    if (data.isEmpty() || !doc.setContent(data, false)) {
        qDebug().noquote() << parseError;
        return nullptr;
    }
    const QDomElement collada = doc.firstChildElement(QStringLiteral("COLLADA"));
    const bool fbx = collada.firstChildElement(QStringLiteral("asset"))
                         .firstChildElement(QStringLiteral("contributor"))
                         .firstChildElement(QStringLiteral("authoring_tool"))
                         .text()
                         .startsWith(QLatin1String("FBX"));
    const QVector<Material> materials = LoaderDAE::readMaterials(
        collada.firstChildElement(QStringLiteral("library_effects")),
        collada.firstChildElement(QStringLiteral("library_images")), fbx, QFileInfo(path).absolutePath());
    GLObjectBase *root = new GLObjectBase();

    const QDomElement scene = collada.firstChildElement(QStringLiteral("library_visual_scenes"))
                                  .firstChildElement(QStringLiteral("visual_scene"));
    // Material id to effect: a later material of the same id wins, as a
    // later binding of the same symbol does.
    QHash<QString, QString> effectOf;
    for (const QDomElement &m :
         below(collada.firstChildElement(QStringLiteral("library_materials")), QStringLiteral("material")))
        effectOf[m.attribute(QStringLiteral("id"))] = withoutHash(
            m.firstChildElement(QStringLiteral("instance_effect")).attribute(QStringLiteral("url")));
    // Goes straight from the symbol used by triangle sets to the effect id, through the material
    // that the scene binds. The table is shared by the whole scene, and a binding to an unknown
    // material is left out.
    QHash<QString, QString> bindings;
    for (const QDomElement &i : below(scene, QStringLiteral("instance_material"))) {
        const auto effect = effectOf.constFind(withoutHash(i.attribute(QStringLiteral("target"))));
        if (effect != effectOf.constEnd())
            bindings[i.attribute(QStringLiteral("symbol"))] = *effect;
    }

    // built owns every prototype, while prototypes just looks them up. When an id repeats, the
    // later parts replace the earlier ones in the map, but built still holds both for the final
    // delete.
    QList<GLObjectBase *> built;
    QMap<QString, QList<GLObjectBase *>> prototypes;
    for (const QDomElement &g :
         below(collada.firstChildElement(QStringLiteral("library_geometries")), QStringLiteral("geometry"))) {
        if (g.attribute(QStringLiteral("name")).isEmpty())
            continue;
        const QList<GLObjectBase *> parts = readGeometry(g, materials, bindings);
        built += parts;
        prototypes[g.attribute(QStringLiteral("id"))] = parts;
    }
    for (const QDomElement &e :
         below(collada.firstChildElement(QStringLiteral("library_lights")), QStringLiteral("light")))
        if (Light *l = readLight(e)) {
            built.append(l);
            prototypes[e.attribute(QStringLiteral("id"))] = QList<GLObjectBase *>() << l;
        }

    QVector<DAEPlacement> placements;
    readScene(scene, QMatrix4x4(), placements, QString());
    // Instances repeat a geometry without repeating its bytes: the floats
    // all clones hold together are bounded by the document's size.
    const qint64 floatLimit = qMax<qint64>(qint64(16) << 20, qint64(16) * data.size());
    // This name hides the floats() helper for the rest of the function.
    qint64 floats = 0;
    bool cut = false;
    for (const DAEPlacement &p : qAsConst(placements)) {
        // An empty id marks a node's own entry, kept for the target search below.
        if (p.first.first.isEmpty())
            continue;
        for (GLObjectBase *prototype : prototypes.value(p.first.first)) {
            // Counted before the clone is made, so the clone that would pass the limit is never
            // allocated.
            floats += prototype->vbo.vertices.size() + prototype->vbo.normals.size()
                      + prototype->vbo.texcoords.size();
            if (floats > floatLimit) {
                cut = true;
                break;
            }
            GLObjectBase *copy = prototype->clone(true);
            // The clone takes the name of its scene node, not that of the geometry or light; the
            // target search below depends on this.
            copy->name = p.first.second;
            copy->setTransform(p.second);
            root->addChild(copy);
        }
        if (cut) {
            qDebug().noquote() << "[Loader DAE] instances beyond" << floatLimit << "floats are not made";
            break;
        }
    }
    for (GLObjectBase *child : root->children()) {
        if (child->type != GLObjectBase::TypeLight)
            continue;
        Light *l = static_cast<Light *>(child);
        if (l->light_type != Light::Directional && l->light_type != Light::Cone)
            continue;
        // The aim of a light comes from a second node named after it: Spot01 looks for
        // Spot01.Target. Without such a node the direction stays as cloned.
        const QString target = l->name + QStringLiteral(".Target");
        for (const DAEPlacement &p : qAsConst(placements))
            if (p.first.second == target)
                l->direction = (p.second.column(3).toVector3D() - l->position).normalized();
    }
    // The root holds clones, so the prototypes go here, after their last use; the pointers left in
    // the prototypes map must not be followed from this point on.
    qDeleteAll(built);

    // One thousand file units become one unit through the root's scale, while the children's
    // coordinates stay as read. The transform is built once both fields are set.
    root->scale = QVector3D(0.001f, 0.001f, 0.001f);
    root->raw_matrix = false;
    root->buildTransform();
    qDebug().noquote() << "[Loader DAE] Loaded" << root->childCount() << "objects from" << path;
    return root;
}
