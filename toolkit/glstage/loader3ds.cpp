/*
 * Turns a chunked 3DS file into a root object whose children are meshes and lights. A flat loop
 * walks the chunks and hands each to Import3DS, which collects the object and the material being
 * read and stores them when the next one starts or the data ends. Material names are resolved
 * after the whole file is read, so their order in the file does not matter. Each finished object
 * goes through init3DSMesh, which expands indexed faces into unindexed triangles and averages
 * normals across touching corners with equal smoothing values.
 */
#include "loader3ds.h"

#include "light.h"
#include "modelimport.h"

#include <QDebug>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// Reads little-endian fields between a start and an end; a read past the end
// gives 0 and leaves the position at the end.
class ChunkReader
{
public:
    // Positions are offsets from the start of the whole file, not of the chunk. The reader keeps a
    // bare pointer, so the byte array must outlive it.
    ChunkReader(const QByteArray &data, int pos, int end)
        : m_data(data.constData())
        , m_pos(pos)
        , m_end(end)
    {}
    int pos() const { return m_pos; }
    int left() const { return m_end - m_pos; }
    quint8 u8()
    {
        if (left() < 1)
            return 0;
        return quint8(m_data[m_pos++]);
    }
    quint16 u16()
    {
        if (left() < 2) {
            m_pos = m_end;
            return 0;
        }
        const quint16 v = qFromLittleEndian<quint16>(m_data + m_pos);
        m_pos += 2;
        return v;
    }
    quint32 u32()
    {
        if (left() < 4) {
            m_pos = m_end;
            return 0;
        }
        const quint32 v = qFromLittleEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        return v;
    }
    float f32()
    {
        const quint32 bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Maps each byte to the character of the same code and consumes the terminating zero. Without
    // a terminator the text stops at the end of the chunk.
    QString cstr()
    {
        QString text;
        while (m_pos < m_end) {
            const char c = m_data[m_pos++];
            if (c == 0)
                break;
            text.append(QChar(ushort(quint8(c))));
        }
        return text;
    }
    void skip(int n) { m_pos = n < left() ? m_pos + n : m_end; }

private:
    const char *m_data;
    int m_pos;
    int m_end;
};

// Clamps to 0..1 for QColor::fromRgbF: 1.7 becomes 1, and NaN or an infinity becomes 0.
float fraction(float v)
{
    return std::isfinite(v) ? qBound(0.f, v, 1.f) : 0.f;
}

// Parsing state carried from chunk to chunk. The current object belongs to this struct until
// finish hands it to the root.
struct Import3DS
{
    float scale = 1.f;
    GLObjectBase *root = nullptr;
    GLObjectBase *current = nullptr;
    QVector<unsigned int> smooth;
    Material material;
    QVector<Material> materials;
    int mapKind = 0;

    // The type tag is checked before the cast, so light chunks inside a mesh object are ignored.
    Light *light() const
    {
        return current && current->type == GLObjectBase::TypeLight ? static_cast<Light *>(current) : nullptr;
    }

    // Mesh building waits until here because points, faces, position and smoothing arrive in
    // separate chunks and all are needed. Called when the next object starts and once more after
    // the loop, or the last object would be lost.
    void finish()
    {
        if (!current)
            return;
        Loader3DS::init3DSMesh(current, smooth);
        root->addChild(current);
        current = nullptr;
    }

    void keepMaterial()
    {
        // Objects refer to materials by name, so a nameless one could not be found and is dropped.
        if (!material.name.isEmpty())
            materials.append(material);
    }

    QVector3D scaled(ChunkReader &r)
    {
        // Separate declarators fix the reading order; three reads as constructor arguments could
        // be evaluated in any order.
        const float x = r.f32(), y = r.f32(), z = r.f32();
        return QVector3D(x, y, z) * scale;
    }

    // Handles one chunk; true when what follows its data are its sub-chunks.
    bool chunk(quint16 id, ChunkReader &r, int chunkStart, int chunkEnd, const QByteArray &data);
};

// On true the caller goes on at the reader's position, so a container must first consume exactly
// its own fields. On false it jumps to the chunk's end, and unread bytes do no harm.
bool Import3DS::chunk(quint16 id, ChunkReader &r, int chunkStart, int chunkEnd, const QByteArray &data)
{
    Q_UNUSED(chunkStart)
    switch (id) {
    case 0x4D4D:
    case 0x3D3D:
    case 0x4100:
        return true;
    case 0x4000:
        finish();
        current = new GLObjectBase();
        current->name = r.cstr();
        smooth.clear();
        return true;
    case 0x4110:
        if (current) {
            // The count is limited by the bytes present, at 12 per point: with 122 bytes of data
            // and a count of 65535, 10 points are made.
            const int n = qMin<int>(r.u16(), r.left() / 12);
            current->points.resize(n);
            for (Vector3d &p : current->points) {
                const QVector3D v = scaled(r);
                p = Vector3d(v.x(), v.y(), v.z());
            }
        }
        return false;
    case 0x4120:
        if (current) {
            const int n = qMin<int>(r.u16(), r.left() / 8);
            current->faces.resize(n);
            for (Vector3i &f : current->faces) {
                f.p0 = r.u16();
                f.p1 = r.u16();
                f.p2 = r.u16();
                // The fourth word of a face is not used, but it must be read to keep the next face
                // and the sub-chunks aligned.
                r.u16();
            }
        }
        return true;
    case 0x4130:
        // Only the name is kept for now; loadFrom3DSFile swaps in the full material at the end. If
        // an object has several such chunks, the last name wins.
        if (current)
            current->material.name = r.cstr();
        return false;
    case 0x4140:
        if (current) {
            const int n = qMin<int>(r.u16(), r.left() / 8);
            current->uv_points.resize(n);
            for (Vector3d &p : current->uv_points) {
                p.p0 = r.f32();
                p.p1 = r.f32();
                p.p2 = 0.f;
            }
        }
        return false;
    case 0x4150:
        if (current) {
            // Sized by the faces read so far, so the face list has to come first. Entries missing
            // from the data stay 0: for 12 faces and 40 bytes, the last two get 0.
            const int n = current->faces.size() & 0xFFFF;
            smooth.fill(0u, n);
            const int have = qMin(n, r.left() / 4);
            for (int i = 0; i < have; ++i)
                smooth[i] = r.u32();
        }
        return false;
    case 0x4160:
        if (current && r.left() >= 48) {
            // The 48 bytes are twelve floats: the first nine are passed over and the last three
            // give the position, which init3DSMesh later subtracts from the points.
            r.skip(36);
            current->position = scaled(r);
            current->buildTransform();
        }
        return false;
    case 0x4600:
        if (current) {
            // The object was created before its kind was known, so it is replaced by a light here.
            // Just the name is carried over; anything else read into the old object goes with it.
            Light *l = new Light();
            l->name = current->name;
            delete current;
            current = l;
            l->position = scaled(r);
            l->buildTransform();
        }
        return true;
    case 0x4610:
        if (Light *l = light()) {
            l->light_type = Light::Cone;
            const QVector3D target = scaled(r);
            // The file gives a target point, so the position read by the enclosing chunk must
            // already be set. A light at (0,0,10) aimed at the origin gets (0,0,-1).
            l->direction = (target - l->position).normalized();
            l->angle_start = r.f32();
            l->angle_end = r.f32();
        }
        return true;
    case 0x4620:
        if (current)
            current->visible = false;
        return false;
    case 0x4625:
        // An outer range of 0 or below would make the decay infinite.
        if (Light *l = light())
            if (l->decay_end > 0.f)
                l->decay_quadratic = 4.f / l->decay_end;
        return false;
    case 0x4659:
        if (Light *l = light())
            l->decay_start = r.f32();
        return false;
    case 0x465A:
        if (Light *l = light())
            l->decay_end = r.f32();
        return false;
    case 0x465B:
        if (Light *l = light())
            l->intensity = r.f32();
        return false;
    case 0x0010:
        if (current) {
            const float cr = r.f32(), cg = r.f32(), cb = r.f32();
            // Goes to the object being read, which is how a light gets its colour. Colours inside
            // the material chunks below do not reach this case, since those chunks are not
            // entered.
            current->material.color_diffuse = QColor::fromRgbF(fraction(cr), fraction(cg), fraction(cb));
            current->checkPass();
        }
        return false;
    case 0x0011:
        if (current) {
            const int cr = r.u8(), cg = r.u8(), cb = r.u8();
            current->material.color_diffuse = QColor(cr, cg, cb);
            current->checkPass();
        }
        return false;
    case 0xAFFF:
        // The previous material is complete once a new one begins, so it is stored before being
        // reset.
        keepMaterial();
        material = Material();
        return true;
    case 0xA000:
        material.name = r.cstr();
        return false;
    case 0xA010:
    case 0xA020:
    case 0xA030:
        // The colour is the last three bytes of the chunk, whatever
        // sub-chunk holds it.
        if (chunkEnd - r.pos() >= 3) {
            // The chunk end is an offset into the whole file, so the bytes are taken from the full
            // data and not through the reader.
            const auto *rgb = reinterpret_cast<const uchar *>(data.constData() + chunkEnd - 3);
            const QColor colour = QColor::fromRgb(rgb[0], rgb[1], rgb[2]);
            if (id == 0xA010)
                material.color_self_illumination = colour;
            else if (id == 0xA020)
                material.color_diffuse = colour;
            else
                material.color_specular = colour;
        }
        return false;
    case 0xA200:
    case 0xA220:
    case 0xA230:
        // Remembered for the file name chunk nested inside, which does not itself say which map it
        // belongs to.
        mapKind = id;
        return true;
    case 0xA300: {
        const QString name = ModelImport::storedName(r.cstr());
        if (mapKind == 0xA200)
            material.map_diffuse.bitmap_path = name;
        else if (mapKind == 0xA230)
            material.map_normal.bitmap_path = name;
        return false;
    }
    default:
        return false;
    }
}

// Corners that touch: the same smoothing value and exactly the same
// coordinates (a NaN coordinate matches nothing, so such a corner touches
// only the faces that use its very point).
struct CornerKey
{
    unsigned int smooth;
    quint32 x, y, z;
    // Keeps the two kinds of key apart: point 0 with a NaN coordinate and a point at the origin
    // would otherwise have equal fields.
    bool byIndex;
    bool operator==(const CornerKey &o) const
    {
        return smooth == o.smooth && x == o.x && y == o.y && z == o.z && byIndex == o.byIndex;
    }
};

struct CornerKeyHash
{
    // Covers the same fields as the comparison, so equal keys get equal hashes. Overflow simply
    // wraps, as the type is unsigned.
    size_t operator()(const CornerKey &k) const
    {
        size_t h = k.smooth;
        h = h * 1000003u ^ k.x;
        h = h * 1000003u ^ k.y;
        h = h * 1000003u ^ k.z;
        return h * 2u + (k.byIndex ? 1u : 0u);
    }
};

// Makes comparing bits agree with comparing values. NaN is sorted out by cornerKey beforehand, as
// two NaNs can share the same bits.
quint32 floatKey(float v)
{
    if (v == 0.f)
        v = 0.f;  // -0 equals 0
    quint32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

CornerKey cornerKey(unsigned int smooth, const Vector3d &p, int index)
{
    if (std::isnan(p.p0) || std::isnan(p.p1) || std::isnan(p.p2))
        return CornerKey{smooth, quint32(index), 0, 0, true};
    return CornerKey{smooth, floatKey(p.p0), floatKey(p.p1), floatKey(p.p2), false};
}

}  // namespace

// The caller owns the returned tree. Null means the path is not a file or the size check refused
// it; damaged or empty data still gives a root, with whatever objects could be read.
GLObjectBase *loadFrom3DSFile(const QString &path, float scale)
{
    if (!QFileInfo(path).isFile()) {
        qDebug().noquote() << QStringLiteral("[Loader 3DS] Error: can`t open \"") + path + QLatin1Char('"');
        return nullptr;
    }
    if (!ModelImport::sizeAllowed(path, "[Loader 3DS]"))
        return nullptr;
    const QByteArray data = ModelImport::readAll(path);

    Import3DS in;
    in.scale = scale;
    in.root = new GLObjectBase();
    in.root->name = QFileInfo(path).baseName();

    // Flat reading: a container is entered by going on with its data; the
    // ends of the open containers keep every chunk inside its parent.
    QVector<int> ends;
    int pos = 0;
    const int size = data.size();
    for (;;) {
        // One chunk can end several containers at once, so all that are finished are closed before
        // the limit is taken.
        while (!ends.isEmpty() && pos >= ends.last())
            ends.removeLast();
        const int limit = ends.isEmpty() ? size : ends.last();
        // Fewer than 6 bytes cannot hold an id and a length. Inside a container the remainder is
        // skipped, and at the top level reading ends.
        if (limit - pos < 6) {
            if (ends.isEmpty())
                break;
            pos = ends.takeLast();
            continue;
        }
        const quint16 id = qFromLittleEndian<quint16>(data.constData() + pos);
        const quint32 length = qFromLittleEndian<quint32>(data.constData() + pos + 2);
        // The length includes the 6-byte header. Raising it to at least 6 guarantees progress, and
        // the limit keeps a child inside its parent: at position 100 with limit 500, a length of 0
        // ends at 106 and one of 1000 at 500. The sum is 64-bit because the length may fill 32
        // bits.
        const qint64 end = qMin<qint64>(limit, qint64(pos) + qMax<quint32>(length, 6));
        ChunkReader r(data, pos + 6, int(end));
        if (in.chunk(id, r, pos, int(end), data)) {
            ends.append(int(end));
            pos = r.pos();
        } else {
            pos = int(end);
        }
    }

    // The last material and the last object have no successor to store them, so both are completed
    // here, before names are looked up.
    in.keepMaterial();
    for (const Material &m : qAsConst(in.materials))
        qDebug().noquote() << m.name;
    in.finish();
    for (GLObjectBase *child : in.root->children())
        if (!child->material.name.isEmpty())
            child->material = Loader3DS::materialByName(in.materials, child->material.name);
    qDebug().noquote() << "[Loader 3DS] Loaded" << in.root->childCount() << "objects from" << path;
    return in.root;
}

void Loader3DS::init3DSMesh(GLObjectBase *o, const QVector<unsigned int> &smooth)
{
    o->vbo.changed = true;
    // Makes the points relative to the object's position, which its transform adds back when
    // drawing.
    ModelImport::subtract(o->points, o->position);
    const int pointCount = o->points.size();
    QVector<Vector3i> faces;
    QVector<unsigned int> groups;
    faces.reserve(o->faces.size());
    for (int i = 0; i < o->faces.size(); ++i) {
        const Vector3i &f = o->faces.at(i);
        // Indices come straight from the file, so faces pointing outside the points are dropped.
        // Smoothing values are filtered in step: if the middle of three faces with values 5, 6, 7
        // is dropped, 5 and 7 remain.
        if (f.p0 < 0 || f.p1 < 0 || f.p2 < 0 || f.p0 >= pointCount || f.p1 >= pointCount
            || f.p2 >= pointCount)
            continue;
        faces.append(f);
        if (!smooth.isEmpty())
            groups.append(i < smooth.size() ? smooth.at(i) : 0u);
    }
    // The filtered list replaces the original, so faces and the triangles in the buffer correspond
    // one to one.
    o->faces = faces;

    const int count = faces.size();
    QVector<QVector3D> normals(count);
    for (int i = 0; i < count; ++i) {
        const Vector3i &f = faces.at(i);
        normals[i] = ModelImport::faceNormal(o->points.at(f.p0), o->points.at(f.p1), o->points.at(f.p2));
    }

    GLVBO &vbo = o->vbo;
    vbo.vertices.resize(count * 9);
    vbo.normals.resize(count * 9);
    const bool textured = !o->uv_points.isEmpty();
    // Corners without a texture point stay at (0,0), which keeps two floats per vertex as
    // calculateBinormals requires.
    if (textured)
        vbo.texcoords.fill(0.f, count * 6);

    // Sum and count of the face normals of each set of touching corners,
    // each face counted once per set.
    struct Sum
    {
        QVector3D normal;
        int count = 0;
        int lastFace = -1;
    };
    // Hashing lets the normals be summed in one pass over the faces instead of comparing every
    // corner with every other.
    std::unordered_map<CornerKey, Sum, CornerKeyHash> sums;
    if (!groups.isEmpty()) {
        sums.reserve(size_t(count) * 3);
        for (int i = 0; i < count; ++i) {
            const int corners[3] = {faces.at(i).p0, faces.at(i).p1, faces.at(i).p2};
            for (int c : corners) {
                Sum &s = sums[cornerKey(groups.at(i), o->points.at(c), c)];
                // A face that uses one point twice, or two points with equal coordinates, would
                // otherwise add its normal twice. Faces are visited in order, so remembering the
                // last one is enough.
                if (s.lastFace == i)
                    continue;
                s.lastFace = i;
                s.normal += normals.at(i);
                ++s.count;
            }
        }
    }

    for (int i = 0; i < count; ++i) {
        const int corners[3] = {faces.at(i).p0, faces.at(i).p1, faces.at(i).p2};
        for (int k = 0; k < 3; ++k) {
            const int c = corners[k];
            const Vector3d &p = o->points.at(c);
            // Nine floats per face and three per corner: corner 1 of face 2 starts at 21, and its
            // texture pair at 14.
            const int at = i * 9 + k * 3;
            vbo.vertices[at] = p.p0;
            vbo.vertices[at + 1] = p.p1;
            vbo.vertices[at + 2] = p.p2;
            QVector3D n = normals.at(i);
            if (!groups.isEmpty()) {
                // The first pass built the same key for this corner, so the entry exists and its
                // count is at least 1; both passes must keep forming keys alike.
                const Sum &s = sums.at(cornerKey(groups.at(i), p, c));
                // A plain mean: face normals (1,0,0) and (0,1,0) give (0.5,0.5,0). Without
                // smoothing values the corner keeps its face normal, which gives flat shading.
                n = s.normal / float(s.count);
            }
            vbo.normals[at] = n.x();
            vbo.normals[at + 1] = n.y();
            vbo.normals[at + 2] = n.z();
            if (textured && c < o->uv_points.size()) {
                vbo.texcoords[i * 6 + k * 2] = o->uv_points.at(c).p0;
                vbo.texcoords[i * 6 + k * 2 + 1] = o->uv_points.at(c).p1;
            }
        }
    }
}

Material Loader3DS::materialByName(const QVector<Material> &materials, const QString &name)
{
    return ModelImport::materialByName(materials, name);
}
