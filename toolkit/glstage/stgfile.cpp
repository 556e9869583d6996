/*
 * Saves an object tree to an STG file and loads it back. A file is four magic bytes, a raw 16-bit
 * version and then the root's record; each object is a byte array holding numbered chunks, and its
 * children's records follow it in the stream, depth first. Maps, materials and vertex arrays are
 * chunk records of their own, nested inside the object's. Damage at any level is reported through
 * the status of the QDataStream, so a caller has to test the status before it uses what was read.
 * The writing and reading operators mirror each other: a change of id, type or compression in one
 * needs the same change in the other.
 */
#include "stgfile.h"

#include "camera.h"
#include "light.h"

#include <kel/chunkstream.h>
#include <neb/nbbytearray.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <memory>
#include <neb/nbsavefile.h>

namespace {

// These values are stored in files, so an entry must keep its number: inserting one in the middle
// of a run would shift all that follow it. Common chunks run from 1 to 18, light chunks from 100
// to 109 and camera chunks from 200 to 207, which leaves room to append to each run.
enum ObjectChunk : quint32 {
    ChunkType = 1,
    ChunkAcceptLight,
    ChunkAcceptFog,
    ChunkVisible,
    ChunkCastShadow,
    ChunkReceiveShadow,
    ChunkRawMatrix,
    ChunkLineWidth,
    ChunkRenderMode,
    ChunkMaterial,
    ChunkPosition,
    ChunkRotation,
    ChunkScale,
    ChunkRawTransform,
    ChunkVbo,
    ChunkChildren,
    ChunkName,
    ChunkProperties,
    ChunkLightDirection = 100,
    ChunkLightAngleStart,
    ChunkLightAngleEnd,
    ChunkLightIntensity,
    ChunkLightDecayConst,
    ChunkLightDecayLinear,
    ChunkLightDecayQuadratic,
    ChunkLightDecayStart,
    ChunkLightDecayEnd,
    ChunkLightType,
    ChunkCameraAim = 200,
    ChunkCameraFov,
    ChunkCameraDepthStart,
    ChunkCameraDepthEnd,
    ChunkCameraLimitLower,
    ChunkCameraLimitUpper,
    ChunkCameraMirrorX,
    ChunkCameraMirrorY,
};

// Keeps the first failure: a stream that already reports ReadPastEnd, for instance, is not
// relabelled as corrupt.
void markDamaged(QDataStream &in)
{
    if (in.status() == QDataStream::Ok)
        in.setStatus(QDataStream::ReadCorruptData);
}

// A nested record: one byte array in the stream, unpacked when asked, and
// parsed as a chunk stream.
bool readNested(QDataStream &in, bool packed, ChunkStream &record)
{
    QByteArray bytes;
    in >> bytes;
    // The failed read has already set the status, so each false return of this function leaves the
    // stream marked and callers can simply return it.
    if (in.status() != QDataStream::Ok)
        return false;
    if (packed) {
        QByteArray raw;
        // The limit bounds the unpacked size, so a small packed array cannot claim an arbitrary
        // amount of memory.
        if (!NBByteArray::uncompress(bytes, &raw, StgFile::MaxRecordSize)) {
            markDamaged(in);
            return false;
        }
        bytes = raw;
    }
    if (!record.setSource(bytes)) {
        markDamaged(in);
        return false;
    }
    return true;
}

// The version decides how QDataStream encodes values, so it has to be the one the chunk payloads
// are written with; the stream's default depends on the Qt in use.
bool decodeFloats(const QByteArray &payload, QVector<float> &array)
{
    QDataStream s(payload);
    s.setVersion(ChunkStream::PayloadStreamVersion);
    return GLVBO::readArray(s, array);
}

// The chunk's value into field; a chunk that does not hold its type is
// damage.
template <class T>
bool take(const ChunkStream &record, T &field)
{
    return record.get(field);
}

}  // namespace

// The record is written without compression, and the reader passes false for packed to match.
QDataStream &operator<<(QDataStream &out, const Map &map)
{
    ChunkStream record;
    record.add(1, map.bitmap_path)
        .add(2, map.color_amount)
        .add(3, map.color_offset)
        .add(4, map.reserved_text)
        .add(5, map.reserved_value)
        .add(6, map.bitmap_scale);
    return out << record.data();
}

QDataStream &operator>>(QDataStream &in, Map &map)
{
    // Starts from defaults, so a field whose chunk is absent does not keep a value from the map's
    // earlier use.
    map = Map();
    ChunkStream record;
    if (!readNested(in, false, record))
        return in;
    // Chunks may come in any order and unknown ids are skipped. The first chunk that fails ends
    // the loop; fields read before it stay set, which is why the status and not the map tells
    // whether the read succeeded.
    bool ok = true;
    while (ok && record.read()) {
        switch (record.id()) {
        case 1:
            ok = take(record, map.bitmap_path);
            break;
        case 2:
            ok = take(record, map.color_amount);
            break;
        case 3:
            ok = take(record, map.color_offset);
            break;
        case 4:
            ok = take(record, map.reserved_text);
            break;
        case 5:
            ok = take(record, map.reserved_value);
            break;
        case 6:
            ok = take(record, map.bitmap_scale);
            break;
        default:
            break;
        }
    }
    if (!ok)
        markDamaged(in);
    return in;
}

// The whole record is compressed once, its maps included; the reader must therefore ask readNested
// to unpack it.
QDataStream &operator<<(QDataStream &out, const Material &m)
{
    ChunkStream record;
    record.add(1, m.name)
        .add(2, m.color_diffuse)
        .add(3, m.color_specular)
        .add(4, m.color_self_illumination)
        .add(5, m.transparency)
        .add(6, m.reflectivity)
        .add(7, m.glass)
        .add(8, m.map_diffuse)
        .add(9, m.map_normal)
        .add(10, m.map_relief)
        .add(11, m.map_specular)
        .add(12, m.map_specularity)
        .add(13, m.map_self_illumination);
    return out << qCompress(record.data());
}

// Unlike the map reader this one does not reset its target: a field without a chunk keeps the
// value the caller had in it. The object reader passes a fresh Material for that reason.
QDataStream &operator>>(QDataStream &in, Material &m)
{
    ChunkStream record;
    if (!readNested(in, true, record))
        return in;
    bool ok = true;
    // The order must follow chunk ids 8 to 13, because the id selects the entry: 8 - 8 = 0 is the
    // diffuse map, 11 - 8 = 3 the specular map and 13 - 8 = 5 the self-illumination map.
    Map *const maps[] = {&m.map_diffuse,  &m.map_normal,      &m.map_relief,
                         &m.map_specular, &m.map_specularity, &m.map_self_illumination};
    while (ok && record.read()) {
        const quint32 id = record.id();
        switch (id) {
        case 1:
            ok = take(record, m.name);
            break;
        case 2:
            ok = take(record, m.color_diffuse);
            break;
        case 3:
            ok = take(record, m.color_specular);
            break;
        case 4:
            ok = take(record, m.color_self_illumination);
            break;
        case 5:
            ok = take(record, m.transparency);
            break;
        case 6:
            ok = take(record, m.reflectivity);
            break;
        case 7:
            ok = take(record, m.glass);
            break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
            ok = take(record, *maps[id - 8]);
            break;
        default:
            break;
        }
    }
    if (!ok)
        markDamaged(in);
    return in;
}

// Stores the arrays and the usage hint. The GL buffer name is left out, as it means nothing
// outside the context that created it.
QDataStream &operator<<(QDataStream &out, const GLVBO &vbo)
{
    ChunkStream record;
    record.add(1, vbo.vertices)
        .add(2, vbo.normals)
        .add(3, vbo.texcoords)
        .add(4, vbo.colors)
        .add(5, quint32(vbo.usage));
    return out << qCompress(record.data());
}

QDataStream &operator>>(QDataStream &in, GLVBO &vbo)
{
    ChunkStream record;
    if (!readNested(in, true, record))
        return in;
    bool ok = true;
    while (ok && record.read()) {
        switch (record.id()) {
        case 1:
            ok = decodeFloats(record.payload(), vbo.vertices);
            break;
        case 2:
            ok = decodeFloats(record.payload(), vbo.normals);
            break;
        case 3:
            ok = decodeFloats(record.payload(), vbo.texcoords);
            break;
        case 4:
            ok = decodeFloats(record.payload(), vbo.colors);
            break;
        case 5: {
            // Read through a local of the type the writer casts to, so a failed read leaves the
            // usage as it was.
            quint32 usage = 0;
            ok = record.get(usage);
            if (ok)
                vbo.usage = usage;
            break;
        }
        default:
            break;
        }
    }
    // Set after a failure too, since some arrays may have been replaced before the bad chunk was
    // met.
    vbo.changed = true;
    if (!ok)
        markDamaged(in);
    return in;
}

// Writes one object and then, by recursion, its children. The pointer must not be null, as it is
// dereferenced at once; saveToSTGFile checks the root for that.
QDataStream &operator<<(QDataStream &out, const GLObjectBase *o)
{
    ChunkStream record;
    // The type has to be the first chunk: the reader creates the object from it and skips whatever
    // comes before.
    record.add(ChunkType, qint32(o->type))
        .add(ChunkAcceptLight, o->accept_light)
        .add(ChunkAcceptFog, o->accept_fog)
        .add(ChunkVisible, o->visible)
        .add(ChunkCastShadow, o->cast_shadow)
        .add(ChunkReceiveShadow, o->receive_shadow)
        .add(ChunkRawMatrix, o->raw_matrix)
        .add(ChunkLineWidth, o->line_width)
        .add(ChunkRenderMode, qint32(o->render_mode))
        .add(ChunkMaterial, o->material)
        .add(ChunkPosition, o->position)
        .add(ChunkRotation, o->rotation)
        .add(ChunkScale, o->scale)
        .add(ChunkRawTransform, o->raw_transform)
        .add(ChunkVbo, o->vbo)
        .add(ChunkChildren, qint32(o->childCount()))
        .add(ChunkName, o->name)
        .add(ChunkProperties, o->properties);
    if (o->type == GLObjectBase::TypeLight) {
        // The type field is a plain number and does not prove the class, so the cast decides. An
        // object marked as a light without being one is saved with the common chunks only.
        if (const auto *l = dynamic_cast<const Light *>(o))
            record.add(ChunkLightDirection, l->direction)
                .add(ChunkLightAngleStart, l->angle_start)
                .add(ChunkLightAngleEnd, l->angle_end)
                .add(ChunkLightIntensity, l->intensity)
                .add(ChunkLightDecayConst, l->decay_const)
                .add(ChunkLightDecayLinear, l->decay_linear)
                .add(ChunkLightDecayQuadratic, l->decay_quadratic)
                .add(ChunkLightDecayStart, l->decay_start)
                .add(ChunkLightDecayEnd, l->decay_end)
                .add(ChunkLightType, qint32(l->light_type));
    } else if (o->type == GLObjectBase::TypeCamera) {
        // The aim is written after the position and rotation above, and the reader depends on this
        // order when it works out the camera's angles.
        if (const auto *c = dynamic_cast<const Camera *>(o))
            record.add(ChunkCameraAim, c->aim)
                .add(ChunkCameraFov, c->fov)
                .add(ChunkCameraDepthStart, c->depth_start)
                .add(ChunkCameraDepthEnd, c->depth_end)
                .add(ChunkCameraLimitLower, c->angle_limit_lower_xy)
                .add(ChunkCameraLimitUpper, c->angle_limit_upper_xy)
                .add(ChunkCameraMirrorX, c->mirror_x)
                .add(ChunkCameraMirrorY, c->mirror_y);
    }
    // The children go after the record, not into it. The reader knows how many records belong to
    // this object only from the ChunkChildren count, so the count and this loop must agree.
    out << record.data();
    for (const GLObjectBase *c : o->children())
        out << c;
    return out;
}

// Keeps no state of its own: the recursion carries just the stream and the depth. Results are raw
// pointers owned by the caller.
struct StgReader
{
    // One record tree, depth levels below the root. Null with the stream's
    // status set on damage; null with the status untouched for a record of
    // an unknown object type.
    static GLObjectBase *read(QDataStream &in, int depth)
    {
        // Tested before anything is read, so a file cannot exhaust the call stack by nesting. The
        // root has depth 0, which allows MaxDepth levels below it.
        if (depth > StgFile::MaxDepth) {
            qDebug() << "[Loader STG] Error: objects nest deeper than" << StgFile::MaxDepth;
            markDamaged(in);
            return nullptr;
        }
        ChunkStream record;
        if (!readNested(in, false, record))
            return nullptr;
        // Owns the object until the end, so each early return frees it. The light and camera
        // pointers beside it are typed views of the same object, and at most one of them is set.
        std::unique_ptr<GLObjectBase> object;
        Light *light = nullptr;
        Camera *camera = nullptr;
        QVector3D savedRotation;
        qint32 children = 0;
        bool ok = true;
        while (ok && record.read()) {
            const quint32 id = record.id();
            if (id == ChunkType) {
                qint32 t = 0;
                ok = record.get(t);
                if (!ok)
                    break;
                if (t == 1 || t == 2 || t == 0) {
                    if (t == 1)
                        object.reset(light = new Light());
                    else if (t == 2)
                        object.reset(camera = new Camera());
                    else
                        object.reset(new GLObjectBase());
                    // A second type chunk replaces the object and frees the first. If a 2 follows
                    // a 1, the Light is gone and its pointer must be cleared, or later light
                    // chunks would write to freed memory.
                    if (t != 1)
                        light = nullptr;
                    if (t != 2)
                        camera = nullptr;
                    object->type = t;
                } else if (object) {
                    // Any other number just relabels an object that exists already; with none
                    // there, nothing is created and the rest of the record is skipped.
                    object->type = t;
                }
                continue;
            }
            if (!object)
                continue;
            GLObjectBase *o = object.get();
            switch (id) {
            case ChunkAcceptLight:
                ok = take(record, o->accept_light);
                break;
            case ChunkAcceptFog:
                ok = take(record, o->accept_fog);
                break;
            case ChunkVisible:
                ok = take(record, o->visible);
                break;
            case ChunkCastShadow:
                ok = take(record, o->cast_shadow);
                break;
            case ChunkReceiveShadow:
                ok = take(record, o->receive_shadow);
                break;
            case ChunkRawMatrix:
                ok = take(record, o->raw_matrix);
                break;
            case ChunkLineWidth:
                ok = take(record, o->line_width);
                break;
            case ChunkRenderMode: {
                // Read as the qint32 it was written as, then converted to the GL type. A failed
                // read stores 0, but the object is then discarded after the loop.
                qint32 mode = 0;
                ok = record.get(mode);
                o->render_mode = GLenum(mode);
                break;
            }
            case ChunkMaterial: {
                Material m;
                ok = record.get(m);
                if (ok)
                    o->material = m;
                break;
            }
            case ChunkPosition:
                ok = take(record, o->position);
                break;
            case ChunkRotation:
                ok = take(record, o->rotation);
                // A camera takes the rotation at once and also remembers it, because the aim chunk
                // that follows recomputes the angles.
                if (ok && camera) {
                    o->setRotation(o->rotation);
                    savedRotation = o->rotation;
                }
                break;
            case ChunkScale:
                ok = take(record, o->scale);
                break;
            case ChunkRawTransform:
                ok = take(record, o->raw_transform);
                break;
            case ChunkVbo: {
                // Only the arrays and usage are copied over. The object starts with buffer name 0,
                // GL's value for no buffer, and with changed set, as nothing of this data has been
                // uploaded yet.
                GLVBO vbo(GL_DYNAMIC_DRAW);
                ok = record.get(vbo);
                if (ok) {
                    o->vbo.vertices = vbo.vertices;
                    o->vbo.normals = vbo.normals;
                    o->vbo.texcoords = vbo.texcoords;
                    o->vbo.colors = vbo.colors;
                    o->vbo.usage = vbo.usage;
                    o->vbo.buffer = 0;
                    o->vbo.changed = true;
                }
                break;
            }
            case ChunkChildren:
                // Only noted here; the child records lie in the outer stream behind this record
                // and are read once all chunks are done.
                ok = record.get(children);
                break;
            case ChunkName:
                ok = take(record, o->name);
                break;
            case ChunkProperties:
                ok = take(record, o->properties);
                break;
            default:
                // The extra chunks are tried only on an object of the matching class; on another
                // object a light or camera id is ignored like an unknown one.
                if (light)
                    ok = readLight(record, id, light);
                else if (camera)
                    ok = readCamera(record, id, camera);
                break;
            }
        }
        if (!ok) {
            markDamaged(in);
            return nullptr;
        }
        // Puts the stored rotation back last, over the angles that anglesFromPoints derived while
        // the aim was read.
        if (camera)
            camera->setRotation(savedRotation);
        if (!object)
            return nullptr;
        // Every child record is at least its 4-byte length: a count the
        // bytes left cannot hold is forged.
        QIODevice *device = in.device();
        // Without a device nothing counts as left, so only a record with no children passes the
        // test below.
        const qint64 left = device ? device->bytesAvailable() : 0;
        // The product is taken in 64 bits, since a large count times 4 would overflow 32. For
        // example, 1000 children need at least 4000 bytes and are refused when 3000 are left. A
        // negative count is refused as well.
        if (children < 0 || qint64(children) * 4 > left) {
            qDebug() << "[Loader STG] Error: record of" << object->name << "claims" << children
                     << "children in" << left << "bytes";
            markDamaged(in);
            return nullptr;
        }
        for (qint32 i = 0; i < children; ++i) {
            GLObjectBase *child = read(in, depth + 1);
            // The status is tested before the pointer, because null alone has two meanings: with a
            // bad status the whole load stops, with a good one the child is merely left out.
            if (in.status() != QDataStream::Ok) {
                delete child;
                return nullptr;
            }
            if (child) {
                // Links both directions by hand; the parent pointer and the parent's list must
                // agree.
                child->parent = object.get();
                object->m_children.append(child);
            }
        }
        return object.release();
    }

    // Returns false only when a light chunk fails to decode. An id that is not a light's gives
    // true, so it is skipped and not taken for damage.
    static bool readLight(const ChunkStream &record, quint32 id, Light *l)
    {
        switch (id) {
        case ChunkLightDirection:
            return take(record, l->direction);
        case ChunkLightAngleStart:
            return take(record, l->angle_start);
        case ChunkLightAngleEnd:
            return take(record, l->angle_end);
        case ChunkLightIntensity:
            return take(record, l->intensity);
        case ChunkLightDecayConst:
            return take(record, l->decay_const);
        case ChunkLightDecayLinear:
            return take(record, l->decay_linear);
        case ChunkLightDecayQuadratic:
            return take(record, l->decay_quadratic);
        case ChunkLightDecayStart:
            return take(record, l->decay_start);
        case ChunkLightDecayEnd:
            return take(record, l->decay_end);
        case ChunkLightType:
            return take(record, l->light_type);
        default:
            return true;
        }
    }

    // Follows the same rule as readLight, but the aim and the angle limits also rebuild the
    // transform, each from the fields read so far.
    static bool readCamera(const ChunkStream &record, quint32 id, Camera *c)
    {
        bool ok = true;
        switch (id) {
        case ChunkCameraAim:
            ok = take(record, c->aim);
            // Uses the position as well as the aim; the position is set by now because the writer
            // puts its chunk first.
            c->anglesFromPoints();
            c->buildTransform();
            return ok;
        case ChunkCameraFov:
            return take(record, c->fov);
        case ChunkCameraDepthStart:
            return take(record, c->depth_start);
        case ChunkCameraDepthEnd:
            return take(record, c->depth_end);
        case ChunkCameraLimitLower:
            ok = take(record, c->angle_limit_lower_xy);
            c->buildTransform();
            return ok;
        case ChunkCameraLimitUpper:
            ok = take(record, c->angle_limit_upper_xy);
            c->buildTransform();
            return ok;
        case ChunkCameraMirrorX:
            return take(record, c->mirror_x);
        case ChunkCameraMirrorY:
            return take(record, c->mirror_y);
        default:
            return true;
        }
    }
};

// Overwrites the pointer without deleting what it held. The caller owns the new tree and gets null
// for damage or an unknown root type.
QDataStream &operator>>(QDataStream &in, GLObjectBase *&object)
{
    object = StgReader::read(in, 0);
    return in;
}

// Returns false for a null root, a file that cannot be opened or a failed write. QSaveFile writes
// to a temporary file, so an existing file at the path stays intact until the commit.
bool saveToSTGFile(const QString &path, const GLObjectBase *root)
{
    if (!root)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setVersion(StgFile::StreamVersion);
    out.writeRawData("STGF", 4);
    const quint16 version = StgFile::Version;
    // Written as raw memory because the loader copies the two bytes straight into a quint16. The
    // stream operator would use QDataStream's big-endian default, which a little-endian machine
    // would read back swapped.
    out.writeRawData(reinterpret_cast<const char *>(&version), 2);
    out << root;
    if (out.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return NBSaveFile::commit(file);
}

// Returns a tree the caller owns, or null; each refusal before the tree is read, and damage within
// it, also leaves a debug message.
GLObjectBase *loadFromSTGFile(const QString &path)
{
    const QString quoted = QLatin1Char('"') + path + QLatin1Char('"');
    if (!QFileInfo::exists(path)) {
        qDebug() << QStringLiteral("[Loader STG] Error: can`t open ") + quoted;
        return nullptr;
    }
    QFile file(path);
    // A file that cannot be opened delivers no bytes, so it is turned away by the magic test
    // below.
    file.open(QIODevice::ReadOnly);
    QDataStream in(&file);
    in.setVersion(StgFile::StreamVersion);
    char magic[4] = {0, 0, 0, 0};
    if (in.readRawData(magic, 4) != 4 || std::memcmp(magic, "STGF", 4) != 0) {
        qDebug() << QStringLiteral("[Loader STG] Error: ") + quoted
                        + QStringLiteral(" is not valid STG file!");
        return nullptr;
    }
    // peek leaves the position where it is, so the two bytes are skipped separately once accepted.
    // A file cut off after five bytes yields just one here and counts as an unsupported version.
    const QByteArray head = file.peek(2);
    quint16 version = 0;
    if (head.size() == 2)
        std::memcpy(&version, head.constData(), 2);
    // The version must match exactly; older and newer files are both refused.
    if (head.size() < 2 || version != StgFile::Version) {
        qDebug() << QStringLiteral("[Loader STG] Error: ") + quoted + QStringLiteral(" unsupported version!");
        return nullptr;
    }
    in.skipRawData(2);
    GLObjectBase *root = nullptr;
    in >> root;
    if (in.status() != QDataStream::Ok) {
        delete root;
        qDebug() << QStringLiteral("[Loader STG] Error: ") + quoted + QStringLiteral(" is damaged");
        return nullptr;
    }
    // The stream is in order here, but the root's type was unknown, so there is no object to
    // return.
    if (!root)
        return nullptr;
    // The reader fills most transform fields directly, so the matrices are built here, once the
    // whole tree is linked.
    root->buildTransform();
    // baseName stops at the first dot: a nameless root from "scene.v2.stg" becomes "scene".
    if (root->name.isEmpty())
        root->name = QFileInfo(path).baseName();
    qDebug() << "[Loader STG] Loaded" << root->childCount() << "objects from" << path;
    return root;
}
