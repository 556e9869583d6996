/*
 * Turns the lines of an ASCII scene into a root object with one child per geometry or light
 * header. loadFromASEFile first moves a cursor through the material library, then walks the
 * remaining lines: an object header closes the object before it and opens a new one, whose name
 * and mesh are read straight after. The readers share that cursor, so their calls must follow the
 * order of the blocks in the file. Closing an object hands the parsed lists to initASEMesh, which
 * drops faces with bad indices and lays out the vertex buffer.
 */
#include "loaderase.h"

#include "modelimport.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// Matched anywhere in the line, so indentation does not matter, but the brace must follow on the
// same line after one space. The in-object searches and the main loop share this test and so agree
// on where an object starts.
bool isObjectHeader(const QString &line)
{
    return line.contains(QLatin1String("GEOMOBJECT {")) || line.contains(QLatin1String("LIGHTOBJECT {"));
}

// A missing key, or a rest of the line that is not a plain integer, gives 0, so a damaged count
// reads as an empty list.
int numberAfter(const QString &line, const QString &key)
{
    const int at = line.indexOf(key);
    return at < 0 ? 0 : line.mid(at + key.size()).trimmed().toInt();
}

// The end mark is searched behind the start mark; without it the rest of the line is taken. In "A:
// 4 B: 7 C: 9 AB: 1" the span from C: to AB gives 9. Text that is no integer gives 0.
int between(const QString &line, const QString &from, const QString &to)
{
    const int a = line.indexOf(from);
    if (a < 0)
        return 0;
    const int start = a + from.size();
    const int b = line.indexOf(to, start);
    return line.mid(start, b < 0 ? -1 : b - start).trimmed().toInt();
}

// The reader keeps a reference, so the list must outlive it. m_at is the next unread line: after a
// successful find the matched line is at() - 1.
class AseReader
{
public:
    explicit AseReader(const QStringList &lines)
        : m_lines(lines)
    {}

    bool atEnd() const { return m_at >= m_lines.size(); }
    int at() const { return m_at; }
    void seek(int at) { m_at = at; }
    int left() const { return m_lines.size() - m_at; }
    QString next() { return atEnd() ? QString() : m_lines.at(m_at++); }
    const QString &line(int i) const { return m_lines.at(i); }

    // Reads lines until one contains the key (true, the line is the current
    // one) or `limit` is reached. Within an object the search also stops
    // before the next object header, which it leaves unread: a mesh that
    // lacks a block never takes the next object's.
    bool find(const QString &key, int limit, bool inObject, QString *found = nullptr)
    {
        limit = qMin(limit, m_lines.size());
        while (m_at < limit) {
            const QString &l = m_lines.at(m_at);
            if (inObject && isObjectHeader(l))
                return false;
            // Stepping before the test consumes a matching line, so the next search starts behind
            // it; the header return above leaves the header for the main loop.
            ++m_at;
            if (l.contains(key)) {
                if (found)
                    *found = l;
                return true;
            }
        }
        return false;
    }
    // Reads trimmed lines up to one that begins with the key.
    bool findBeginning(const QString &key, int limit)
    {
        // The limit is not clamped here as it is in find: it must not exceed the line count, which
        // an end from blockEnd keeps.
        while (m_at < limit)
            if (m_lines.at(m_at++).trimmed().startsWith(key))
                return true;
        return false;
    }
    int size() const { return m_lines.size(); }

private:
    const QStringList &m_lines;
    int m_at = 0;
};

// The end of the block that opens on line `start`: the line after the one
// whose closing brace balances it, or the first object header.
int blockEnd(const AseReader &r, int start)
{
    int depth = 0;
    for (int i = start; i < r.size(); ++i) {
        const QString &l = r.line(i);
        if (i > start && isObjectHeader(l))
            return i;
        depth += l.count(QLatin1Char('{')) - l.count(QLatin1Char('}'));
        // The opening line itself can never end the block. With depth 1 after it, a nested pair
        // goes to 2 and back to 1, and the next lone closing brace ends the block.
        if (depth <= 0 && i > start)
            return i + 1;
    }
    return r.size();
}

// Stores nothing: its effect is where it leaves the cursor, from which the main loop goes on to
// look for object headers.
void readMaterials(AseReader &r)
{
    if (!r.find(QStringLiteral("MATERIAL_LIST {"), r.size(), false))
        return;
    // The searches stay inside the library: a count larger than its blocks
    // must not pass over the objects.
    const int end = blockEnd(r, r.at() - 1);
    const int count = numberAfter(r.next(), QStringLiteral("MATERIAL_COUNT"));
    for (int i = 0; i < count; ++i) {
        if (!r.find(QStringLiteral("MATERIAL ") + QString::number(i) + QStringLiteral(" {"), end, false)) {
            r.seek(end);
            return;
        }
        while (r.at() < end) {
            const QString line = r.next().trimmed();
            if (line == QLatin1String("}"))
                break;
            if (line.startsWith(QLatin1String("*MAP_DIFFUSE"))
                || line.startsWith(QLatin1String("*MAP_BUMP"))) {
                r.findBeginning(QStringLiteral("*MAP_AMOUNT"), end);
                r.findBeginning(QStringLiteral("*BITMAP"), end);
                // The map's own closing brace is consumed here; left unread, it would be taken by
                // the loop above for the end of the material.
                while (r.at() < end && r.next().trimmed() != QLatin1String("}")) {}
            }
        }
    }
}

// Indices in faces are unchecked until initASEMesh. normals is either empty or holds three entries
// per face, in face order.
struct Mesh
{
    QVector<Vector3d> points;
    QVector<Vector3i> faces;
    QVector<Vector3d> normals;
};

// A missing block returns early and keeps what was read so far: points without faces make an
// object with no triangles.
void readMesh(AseReader &r, float scale, Mesh &mesh)
{
    const int all = r.size();
    QString line;
    if (!r.find(QStringLiteral("MESH {"), all, true))
        return;
    if (!r.find(QStringLiteral("MESH_NUMVERTEX "), all, true, &line))
        return;
    // Every vertex and face takes a line of its own: a count beyond the
    // lines left is damage.
    const int vertices = qBound(0, numberAfter(line, QStringLiteral("MESH_NUMVERTEX ")), r.left());
    if (!r.find(QStringLiteral("MESH_NUMFACES "), all, true, &line))
        return;
    const int faces = qBound(0, numberAfter(line, QStringLiteral("MESH_NUMFACES ")), r.left());
    if (!r.find(QStringLiteral("MESH_VERTEX_LIST {"), all, true))
        return;
    mesh.points.fill(Vector3d(), vertices);
    for (int k = 0; k < vertices && !r.atEnd(); ++k) {
        const QString l = r.next().trimmed();
        const int at = l.indexOf(QLatin1String("MESH_VERTEX"));
        // Skips a fixed 17 characters from the keyword on, 11 for the keyword and 6 for the index
        // column, so the coordinates are found by position.
        const Vector3d v(at < 0 ? QString() : l.mid(at + 11 + 6));
        mesh.points[k] = Vector3d(v.p0 * scale, v.p1 * scale, v.p2 * scale);
    }
    if (!r.find(QStringLiteral("MESH_FACE_LIST {"), all, true))
        return;
    mesh.faces.fill(Vector3i(), faces);
    for (int k = 0; k < faces && !r.atEnd(); ++k) {
        const QString l = r.next().trimmed();
        mesh.faces[k] = Vector3i(between(l, QStringLiteral("A:"), QStringLiteral("B:")),
                                 between(l, QStringLiteral("B:"), QStringLiteral("C:")),
                                 between(l, QStringLiteral("C:"), QStringLiteral("AB")));
    }
    // Texture blocks are optional, and a failed search runs on to the next header or the end of
    // the file. Going back to this line lets the normals still be found.
    const int back = r.at();
    if (r.find(QStringLiteral("MESH_NUMTVERTEX "), all, true, &line)) {
        const int t = qBound(0, numberAfter(line, QStringLiteral("MESH_NUMTVERTEX ")), r.left());
        if (r.find(QStringLiteral("MESH_TVERTLIST {"), all, true))
            r.seek(qMin(all, r.at() + t));
        if (r.find(QStringLiteral("MESH_NUMTVFACES "), all, true, &line)) {
            const int u = qBound(0, numberAfter(line, QStringLiteral("MESH_NUMTVFACES ")), r.left());
            if (r.find(QStringLiteral("MESH_TFACELIST {"), all, true))
                r.seek(qMin(all, r.at() + u));
        }
    } else {
        r.seek(back);
    }
    if (r.find(QStringLiteral("MESH_NORMALS {"), all, true)) {
        QVector<Vector3d> normals(faces * 3);
        bool whole = true;
        for (int k = 0; k < faces && whole; ++k) {
            // Each face takes four lines: one for the face, passed over here, then one per corner.
            // Two faces take 8 lines and give 6 normals.
            r.next();
            for (int c = 0; c < 3; ++c) {
                if (r.atEnd()) {
                    whole = false;
                    break;
                }
                const QString l = r.next().trimmed();
                // The line is trimmed first, so the first tab is the one before the vector and not
                // part of the indentation.
                const int tab = l.indexOf(QLatin1Char('\t'));
                normals[k * 3 + c] = Vector3d(tab < 0 ? QString() : l.mid(tab + 1));
            }
        }
        // A list cut short by the end of the file is not stored; the empty list makes initASEMesh
        // compute flat normals instead.
        if (whole)
            mesh.normals = normals;
    }
    r.find(QStringLiteral("MATERIAL_REF "), all, true);
}

}  // namespace

GLObjectBase *loadFromASEFile(const QString &path, float scale)
{
    if (!QFileInfo(path).isFile()) {
        qDebug().noquote() << "[Loader ASE] Error: can`t open" << path;
        return nullptr;
    }
    if (!ModelImport::sizeAllowed(path, "[Loader ASE]"))
        return nullptr;
    const QStringList lines = ModelImport::readLines(path);
    AseReader r(lines);

    GLObjectBase *root = new GLObjectBase();
    root->name = QFileInfo(path).baseName();
    readMaterials(r);

    GLObjectBase *current = nullptr;
    bool light = false;
    Mesh mesh;
    auto finish = [&]() {
        if (!current)
            return;
        if (!light) {
            current->points = mesh.points;
            current->faces = mesh.faces;
            current->normals = mesh.normals;
        }
        LoaderASE::initASEMesh(current);
        root->addChild(current);
        current = nullptr;
    };
    while (!r.atEnd()) {
        const QString line = r.next();
        if (!isObjectHeader(line))
            continue;
        // Must run before light and mesh are overwritten, since finish reads both for the object
        // that is ending.
        finish();
        light = line.contains(QLatin1String("LIGHTOBJECT {"));
        mesh = Mesh();
        current = new GLObjectBase();
        QString nameLine;
        if (r.find(QStringLiteral("NODE_NAME"), r.size(), true, &nameLine)) {
            // Skips the 9 letters of the keyword and one separator, then drops the first and last
            // character, the quotes: a quoted Box01 of 7 characters leaves 5.
            QString name = nameLine.mid(nameLine.indexOf(QLatin1String("NODE_NAME")) + 10).trimmed();
            current->name = name.size() >= 2 ? name.mid(1, name.size() - 2) : QString();
        }
        qDebug().noquote() << current->name;
        if (light)
            qDebug().noquote() << "light";
        else
            readMesh(r, scale, mesh);
    }
    // No header follows the last object, so it is added here.
    finish();
    return root;
}

void LoaderASE::initASEMesh(GLObjectBase *o)
{
    o->vbo.changed = true;
    ModelImport::subtract(o->points, o->position);
    const int points = o->points.size();
    // Decided before faces are dropped, because the comparison needs the sizes as they were read.
    const bool fileNormals = o->normals.size() == o->faces.size() * 3;
    int kept = 0;
    for (int j = 0; j < o->faces.size(); ++j) {
        const Vector3i f = o->faces.at(j);
        if (f.p0 < 0 || f.p1 < 0 || f.p2 < 0 || f.p0 >= points || f.p1 >= points || f.p2 >= points)
            continue;
        // Compacts in place, which works because kept never passes j. If face 1 of three is bad,
        // face 2 moves to slot 1 and its normals 6 to 8 move to 3 to 5.
        o->faces[kept] = f;
        if (fileNormals)
            for (int c = 0; c < 3; ++c)
                o->normals[kept * 3 + c] = o->normals.at(j * 3 + c);
        ++kept;
    }
    o->faces.resize(kept);
    if (fileNormals) {
        o->normals.resize(kept * 3);
    } else {
        o->normals.resize(kept * 3);
        for (int j = 0; j < kept; ++j) {
            const Vector3i &f = o->faces.at(j);
            const QVector3D n =
                ModelImport::faceNormal(o->points.at(f.p0), o->points.at(f.p1), o->points.at(f.p2));
            for (int c = 0; c < 3; ++c)
                o->normals[j * 3 + c] = Vector3d(n.x(), n.y(), n.z());
        }
    }
    GLVBO &vbo = o->vbo;
    // Corners are written out unshared, 9 floats per face and 6 for texture points. Corner 1 of
    // face 2 starts at 2 * 9 + 3 = 21, its texture pair at 2 * 6 + 2 = 14.
    vbo.vertices.resize(kept * 9);
    vbo.normals.resize(kept * 9);
    const bool textured = !o->uv_points.isEmpty();
    if (textured)
        vbo.texcoords.fill(0.f, kept * 6);
    qDebug().noquote() << "init ase" << kept << "faces";
    for (int j = 0; j < kept; ++j) {
        const Vector3i &f = o->faces.at(j);
        const int corner[3] = {f.p0, f.p1, f.p2};
        for (int c = 0; c < 3; ++c) {
            const Vector3d &p = o->points.at(corner[c]);
            const Vector3d &n = o->normals.at(j * 3 + c);
            const int at = j * 9 + c * 3;
            vbo.vertices[at] = p.p0;
            vbo.vertices[at + 1] = p.p1;
            vbo.vertices[at + 2] = p.p2;
            vbo.normals[at] = n.p0;
            vbo.normals[at + 1] = n.p1;
            vbo.normals[at + 2] = n.p2;
            // Texture points are looked up by the corner's point index; a corner beyond their list
            // keeps the zeros of the fill.
            if (textured && corner[c] < o->uv_points.size()) {
                vbo.texcoords[j * 6 + c * 2] = o->uv_points.at(corner[c]).p0;
                vbo.texcoords[j * 6 + c * 2 + 1] = o->uv_points.at(corner[c]).p1;
            }
        }
    }
}
