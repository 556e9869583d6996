/*
 * Builds a tree of scene objects from an OBJ text file and its material library, line by line.
 * loadFromOBJFile gathers positions, normals and texture points for the whole file, because OBJ
 * numbers them across groups, while readFaces adds zero-based corner indices to the object being
 * built. A new group, a material change or the end of the file closes that object: initOBJMesh
 * turns its indices into vertex arrays and the root receives it. Indices are not checked before
 * then, so a face may name points that follow it, if they come before its object is closed.
 */
#include "loaderobj.h"

#include "modelimport.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>

namespace {

// A missing or zero field in a face line becomes -1 after the shift to zero-based indices, so it
// fails here just like an index past the end.
bool inList(int index, int size)
{
    return index >= 0 && index < size;
}

}  // namespace

Vector3d readVector3d(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    float v[3] = {0.f, 0.f, 0.f};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        v[i] = parts.at(i).toFloat();
    return Vector3d(v[0], v[1], v[2]);
}

QPointF readVector2d(const QString &text)
{
    const Vector3d v = readVector3d(text);
    return QPointF(v.p0, v.p1);
}

QColor readColor(const QString &text)
{
    const Vector3d v = readVector3d(text);
    // The range test is negated so that NaN, for which comparisons are false, is rejected too.
    for (float c : {v.p0, v.p1, v.p2})
        if (!(c >= 0.f && c <= 1.f))
            return QColor();
    return QColor::fromRgbF(v.p0, v.p1, v.p2);
}

void readFaces(const QString &text, GLObjectBase *o)
{
    const QStringList corners = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (corners.size() != 3 && corners.size() != 4)
        return;
    Vector3i c[4];
    for (int i = 0; i < corners.size(); ++i) {
        // Empty fields are kept, so "5//7" reads as 5, 0, 7 and the normal index stays in its
        // place.
        const QStringList fields = corners.at(i).split(QLatin1Char('/'));
        int n[3] = {0, 0, 0};
        if (fields.size() <= 4)
            for (int k = 0; k < 3 && k < fields.size(); ++k)
                n[k] = fields.at(k).toInt();
        c[i] = Vector3i(n[0], n[1], n[2]);
    }
    // File indices start at 1, the lists at 0. The three lists grow together, so entry j of each
    // describes the same triangle, which initOBJMesh relies on.
    auto add = [o](const Vector3i &a, const Vector3i &b, const Vector3i &d) {
        o->faces.append(Vector3i(a.p0 - 1, b.p0 - 1, d.p0 - 1));
        o->uv_faces.append(Vector3i(a.p1 - 1, b.p1 - 1, d.p1 - 1));
        o->normal_faces.append(Vector3i(a.p2 - 1, b.p2 - 1, d.p2 - 1));
    };
    // A quad is cut along the diagonal from its first to its third corner: 1 2 3 4 gives 1 2 3 and
    // 1 3 4, both with the quad's winding.
    add(c[0], c[1], c[2]);
    if (corners.size() == 4)
        add(c[0], c[2], c[3]);
}

// Property lines fill current until the next newmtl or the end of the file stores it. A nameless
// material is not stored, so properties before the first newmtl are discarded.
QVector<Material> readMTL(const QString &objPath, const QString &name)
{
    QVector<Material> list;
    const QString folder = QFileInfo(objPath).absolutePath();
    const QString found = ModelImport::resolve(name, folder);
    QFile file(found);
    if (found.isEmpty() || !ModelImport::sizeAllowed(found, "[Loader OBJ]")
        || !file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("[Loader OBJ] Warning: can`t open \"") + name + QLatin1Char('"');
        return list;
    }
    QTextStream in(&file);
    Material current;
    QString line;
    while (in.readLineInto(&line)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("newmtl"))) {
            if (!current.name.isEmpty())
                list.append(current);
            current = Material();
            current.name = line.mid(6).trimmed();
        } else if (line.startsWith(QLatin1String("Kd"))) {
            current.color_diffuse = readColor(line.mid(2).trimmed());
        } else if (line.startsWith(QLatin1String("Ke"))) {
            current.color_self_illumination = readColor(line.mid(2).trimmed());
        } else if (line.startsWith(QLatin1String("Ks"))) {
            // Ks is split into strength and hue: the amount is the vector's length, and the colour
            // is scaled until its largest part is 1. 0.3 0.4 0 gives amount 0.5 and colour (0.75,
            // 1, 0); all zeros skip the division.
            const Vector3d v = readVector3d(line.mid(2).trimmed());
            float r = v.p0, g = v.p1, b = v.p2;
            current.map_specular.color_amount = std::sqrt(r * r + g * g + b * b);
            const float m = qMax(r, qMax(g, b));
            if (m > 0.f) {
                r /= m;
                g /= m;
                b /= m;
            }
            // Ks is not range-checked like Kd, so negative parts and the NaN left by dividing
            // infinite values are brought into 0 .. 1 before QColor gets them.
            auto part = [](float c) { return std::isfinite(c) ? qBound(0.f, c, 1.f) : 0.f; };
            current.color_specular = QColor::fromRgbF(part(r), part(g), part(b));
        } else if (line.startsWith(QLatin1String("Ns"))) {
            current.map_specularity.color_amount = 2.f / std::exp(line.mid(2).trimmed().toFloat());
        } else if (line == QLatin1String("d") || line.startsWith(QLatin1String("d "))
                   || line.startsWith(QLatin1String("d\t"))) {
            // The file gives opacity, the field holds its opposite: d 0.25 becomes transparency
            // 0.75. The keyword is matched as a whole word because others may start with the same
            // letter.
            current.transparency = 1.f - line.mid(1).trimmed().toFloat();
        } else if (line.startsWith(QLatin1String("map_Kd"))) {
            current.map_diffuse.bitmap_path = ModelImport::resolve(line.mid(6).trimmed(), folder);
        } else if (line.startsWith(QLatin1String("map_bump"))) {
            QString rest = line.mid(8).trimmed();
            // An optional strength comes before the file name: "-bm 0.3 bricks.png" sets the
            // amount to 0.3 and leaves "bricks.png" as the path.
            if (rest.startsWith(QLatin1String("-bm"))) {
                rest = rest.mid(3).trimmed();
                const int space = rest.indexOf(QLatin1Char(' '));
                const QString value = space < 0 ? rest : rest.left(space);
                current.map_normal.color_amount = value.toFloat();
                rest = rest.mid(value.size()).trimmed();
            }
            current.map_normal.bitmap_path = ModelImport::resolve(rest, folder);
        }
    }
    if (!current.name.isEmpty())
        list.append(current);
    qDebug().noquote() << "load from MTL" << found << list.size() << "materials";
    return list;
}

GLObjectBase *loadFromOBJFile(const QString &path, float scale)
{
    Q_UNUSED(scale)
    if (!QFileInfo(path).isFile()) {
        qDebug().noquote() << QStringLiteral("[Loader OBJ] Error: can`t open \"") + path + QLatin1Char('"');
        return nullptr;
    }
    if (!ModelImport::sizeAllowed(path, "[Loader OBJ]"))
        return nullptr;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QTextStream in(&file);

    GLObjectBase *root = new GLObjectBase();
    root->name = QFileInfo(path).baseName();
    QVector<Vector3d> positions, normals, texturePoints;
    QVector<Material> materials;
    GLObjectBase *current = nullptr;
    QString group;
    int split = 0;
    QString line, previous;

    auto finish = [&]() {
        if (!current)
            return;
        LoaderOBJ::initOBJMesh(current, positions, normals, texturePoints);
        root->addChild(current);
        current = nullptr;
    };
    // Faces or a material before any group or object line go to an object
    // named like the file.
    auto object = [&]() {
        if (!current) {
            current = new GLObjectBase();
            current->name = group.isEmpty() ? root->name : group;
            if (group.isEmpty())
                group = root->name;
        }
        return current;
    };

    QString raw;
    while (in.readLineInto(&raw)) {
        previous = line;
        line = raw.trimmed();
        if (line.startsWith(QLatin1String("mtllib"))) {
            materials = readMTL(path, line.mid(6).trimmed());
        } else if (line.startsWith(QLatin1String("v "))) {
            positions.append(readVector3d(line.mid(1)));
        } else if (line.startsWith(QLatin1String("vt "))) {
            texturePoints.append(readVector3d(line.mid(2)));
        } else if (line.startsWith(QLatin1String("vn "))) {
            normals.append(readVector3d(line.mid(2)));
        } else if (line.startsWith(QLatin1String("g ")) || line.startsWith(QLatin1String("o "))) {
            // "o Box" directly followed by "g Box" opens one object, not an empty one and a
            // second. Only the line just before is compared, so a blank line between them defeats
            // this.
            if (line.midRef(1) == previous.midRef(1))
                continue;
            group = line.mid(1).trimmed();
            finish();
            current = new GLObjectBase();
            current->name = group;
        } else if (line.startsWith(QLatin1String("f "))) {
            readFaces(line.mid(2), object());
        } else if (line.startsWith(QLatin1String("usemtl"))) {
            // An object holds one material, so faces already collected are closed under the old
            // one; without faces the object just takes the new material. The counter runs through
            // the whole file: Body and Wheel with two materials each give Body, Body_0, Wheel and
            // Wheel_1.
            if (current && !current->faces.isEmpty()) {
                finish();
                current = new GLObjectBase();
                current->name = group + QLatin1Char('_') + QString::number(split++);
            }
            object()->material = LoaderOBJ::materialByName(materials, line.mid(6).trimmed());
        }
    }
    finish();
    qDebug().noquote() << "[Loader OBJ] Loaded" << root->childCount() << "objects from" << path;
    return root;
}

void LoaderOBJ::initOBJMesh(GLObjectBase *o, const QVector<Vector3d> &positions,
                            const QVector<Vector3d> &normals, const QVector<Vector3d> &texturePoints)
{
    o->vbo.changed = true;
    // Keep only the triangles whose corners all name a position; the three
    // face lists stay aligned.
    const int points = positions.size();
    int kept = 0;
    const bool haveUV = o->uv_faces.size() == o->faces.size();
    const bool haveNormals = o->normal_faces.size() == o->faces.size();
    // Compacts in place: kept never passes j, so no entry is overwritten before it is read. If
    // triangle 1 of 0 .. 2 is dropped, triangle 2 moves to slot 1 with its texture and normal
    // entries.
    for (int j = 0; j < o->faces.size(); ++j) {
        const Vector3i &f = o->faces.at(j);
        if (!inList(f.p0, points) || !inList(f.p1, points) || !inList(f.p2, points))
            continue;
        o->faces[kept] = f;
        if (haveUV)
            o->uv_faces[kept] = o->uv_faces.at(j);
        if (haveNormals)
            o->normal_faces[kept] = o->normal_faces.at(j);
        ++kept;
    }
    o->faces.resize(kept);
    o->uv_faces.resize(haveUV ? kept : 0);
    o->normal_faces.resize(haveNormals ? kept : 0);

    GLVBO &vbo = o->vbo;
    // Triangles share no vertices: 3 corners with 3 coordinates make 9 floats each, so the y of
    // corner 1 in triangle 2 sits at 2 * 9 + 1 * 3 + 1 = 22.
    vbo.vertices.resize(kept * 9);
    vbo.normals.resize(kept * 9);
    const bool textured = !o->uv_faces.isEmpty();
    // Zeros first, because triangles with an unusable texture index are skipped below. readFaces
    // fills uv_faces even for files without vt lines, so their objects get a buffer of zeros.
    if (textured)
        vbo.texcoords.fill(0.f, kept * 6);
    const int normalCount = normals.size();
    const int uvCount = texturePoints.size();
    for (int j = 0; j < kept; ++j) {
        const Vector3i &f = o->faces.at(j);
        const int corner[3] = {f.p0, f.p1, f.p2};
        for (int k = 0; k < 3; ++k) {
            const Vector3d &p = positions.at(corner[k]);
            vbo.vertices[j * 9 + k * 3] = p.p0;
            vbo.vertices[j * 9 + k * 3 + 1] = p.p1;
            vbo.vertices[j * 9 + k * 3 + 2] = p.p2;
        }
        // Indices of -1 fail inList and lead to the flat normal. One unusable corner is enough to
        // switch the whole triangle to it.
        const Vector3i nf = haveNormals ? o->normal_faces.at(j) : Vector3i(-1, -1, -1);
        const int nc[3] = {nf.p0, nf.p1, nf.p2};
        if (inList(nc[0], normalCount) && inList(nc[1], normalCount) && inList(nc[2], normalCount)) {
            for (int k = 0; k < 3; ++k) {
                const Vector3d &n = normals.at(nc[k]);
                vbo.normals[j * 9 + k * 3] = n.p0;
                vbo.normals[j * 9 + k * 3 + 1] = n.p1;
                vbo.normals[j * 9 + k * 3 + 2] = n.p2;
            }
        } else {
            // Files without normals are common: the flat face normal keeps
            // such triangles lit.
            const QVector3D n =
                ModelImport::faceNormal(positions.at(f.p0), positions.at(f.p1), positions.at(f.p2));
            for (int k = 0; k < 3; ++k) {
                vbo.normals[j * 9 + k * 3] = n.x();
                vbo.normals[j * 9 + k * 3 + 1] = n.y();
                vbo.normals[j * 9 + k * 3 + 2] = n.z();
            }
        }
        if (textured) {
            const Vector3i &t = o->uv_faces.at(j);
            // One bad index leaves all three corners at (0, 0).
            if (inList(t.p0, uvCount) && inList(t.p1, uvCount) && inList(t.p2, uvCount)) {
                const int tc[3] = {t.p0, t.p1, t.p2};
                for (int k = 0; k < 3; ++k) {
                    vbo.texcoords[j * 6 + k * 2] = texturePoints.at(tc[k]).p0;
                    vbo.texcoords[j * 6 + k * 2 + 1] = texturePoints.at(tc[k]).p1;
                }
            }
        }
    }
}

Material LoaderOBJ::materialByName(const QVector<Material> &materials, const QString &name)
{
    return ModelImport::materialByName(materials, name);
}
