/*
 * Builds small 3D models in memory, as bytes or text, from layered helpers: the inner ones return
 * fragments, the outer ones wrap them, and the sample functions return a finished QByteArray.
 * Binary chunks are filled from the inside out, because a parent takes a copy of its child's bytes
 * at the moment it is added. The text formats are joined strings, inserted without escaping or
 * checks. Parts refer to each other by name, id or index, so a material name or an id changed in
 * one helper must be changed in those that refer to it.
 */
#pragma once
// Model files written for the importer tests and the fuzz seeds, from the
// formats' public descriptions: a chunk writer for .3ds (u16 id, u32 length
// including the 6-byte header, little-endian) and text builders for .ase,
// .dae, .obj and .mtl. No model file made by another program enters the
// tree. Header-only; needs only QtCore.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>

#include <cstring>

namespace ModelFixtures {

// ---- 3DS -------------------------------------------------------------------

class Chunk
{
public:
    // Keeps just the id; the header is made when bytes() runs, so no length has to be patched as
    // the payload grows.
    explicit Chunk(quint16 id)
        : m_id(id)
    {}
    // The writers return *this for chaining. A chain begun on a temporary lasts until the end of
    // the full expression, which is enough for add(), since it copies.
    Chunk &u8(quint8 v)
    {
        m_data.append(char(v));
        return *this;
    }
    Chunk &u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        m_data.append(b, 2);
        return *this;
    }
    Chunk &u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_data.append(b, 4);
        return *this;
    }
    Chunk &f32(float v)
    {
        quint32 bits;
        // Copies the bit pattern instead of converting the value, so that u32() can fix the byte
        // order: 1.0f becomes 0x3F800000 and is written 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Chunk &floats(std::initializer_list<float> values)
    {
        for (float v : values)
            f32(v);
        return *this;
    }
    Chunk &str(const QByteArray &text)
    {
        // The terminator is the only mark of the text's end, so "brick" takes six bytes.
        m_data.append(text).append('\0');
        return *this;
    }
    // Adds neither terminator nor length, which allows payloads that the typed writers cannot
    // form.
    Chunk &raw(const QByteArray &bytes)
    {
        m_data.append(bytes);
        return *this;
    }
    // Copies the child with its header, so later changes to the child do not reach this chunk. The
    // child's true length is written; to nest one with a false length, pass the result of its
    // bytes(length) to raw().
    Chunk &add(const Chunk &sub)
    {
        m_data.append(sub.bytes());
        return *this;
    }
    // The chunk with its header; `length` overrides the written length.
    QByteArray bytes(qint64 length = -1) const
    {
        QByteArray out;
        char b[6];
        qToLittleEndian(m_id, b);
        // Any negative length means the true size, while 0 is written as it stands. An override
        // changes the four length bytes alone and the payload still follows whole. A payload of
        // three bytes gives length 9.
        qToLittleEndian(quint32(length < 0 ? m_data.size() + 6 : length), b + 2);
        out.append(b, 6).append(m_data);
        return out;
    }

private:
    quint16 m_id;
    QByteArray m_data;
};

// Zero-based indexes into the mesh's point list, written in the order a, b, c and not checked
// against its size.
struct Face
{
    quint16 a, b, c;
};

// A named mesh: points, faces (with optional smoothing values and a
// material group), texture points and optionally a pivot.
inline Chunk mesh3ds(const QByteArray &name, const QVector<QVector<float>> &points,
                     const QVector<Face> &faces, const QVector<quint32> &smoothing = {},
                     const QByteArray &material = {}, const QVector<QVector<float>> &uv = {},
                     const QVector<float> &pivot = {})
{
    Chunk pointList(0x4110);
    // The counts are cut to 16 bits, so a list of more than 65535 entries would get a count that
    // does not match its data.
    pointList.u16(quint16(points.size()));
    // value() gives 0 for a missing coordinate, so a short point is padded and each record stays
    // 12 bytes long.
    for (const auto &p : points)
        pointList.floats({p.value(0), p.value(1), p.value(2)});
    Chunk faceList(0x4120);
    faceList.u16(quint16(faces.size()));
    // Each face takes eight bytes: three indexes and a fourth value that is the same for all. The
    // nested chunks must come after these records, because a reader finds them by skipping count
    // times eight bytes.
    for (const Face &f : faces)
        faceList.u16(f.a).u16(f.b).u16(f.c).u16(7);
    // The group lists every face, so a mesh has at most one material. For the sample quad it holds
    // 6 bytes of name, 2 of count and 4 of indexes, 18 bytes with the header.
    if (!material.isEmpty()) {
        Chunk group(0x4130);
        group.str(material).u16(quint16(faces.size()));
        for (int i = 0; i < faces.size(); ++i)
            group.u16(quint16(i));
        faceList.add(group);
    }
    // No count is written here: a reader has to take it from the face count or the chunk length.
    // The values go out as given, even when there are more or fewer of them than faces.
    if (!smoothing.isEmpty()) {
        Chunk smooth(0x4150);
        for (quint32 s : smoothing)
            smooth.u32(s);
        faceList.add(smooth);
    }
    Chunk tri(0x4100);
    tri.add(pointList).add(faceList);
    if (!uv.isEmpty()) {
        Chunk tex(0x4140);
        tex.u16(quint16(uv.size()));
        for (const auto &t : uv)
            tex.floats({t.value(0), t.value(1)});
        tri.add(tex);
    }
    // A pivot of any size but three writes no matrix. The nine leading floats are an identity, and
    // the points are not shifted by the pivot, so callers give both in the same coordinates.
    if (pivot.size() == 3) {
        Chunk matrix(0x4160);
        matrix.floats({1, 0, 0, 0, 1, 0, 0, 0, 1}).floats({pivot[0], pivot[1], pivot[2]});
        tri.add(matrix);
    }
    Chunk object(0x4000);
    object.str(name).add(tri);
    return object;
}

// A light at a position; with a target it is a spot.
inline Chunk light3ds(const QByteArray &name, const QVector<float> &at, const QVector<float> &target = {},
                      float hotspot = 30, float falloff = 45)
{
    Chunk l(0x4600);
    l.floats({at.value(0), at.value(1), at.value(2)});
    l.add(Chunk(0x0011).u8(255).u8(128).u8(0));
    // Without a target of exactly three values this chunk is left out, and hotspot and falloff go
    // unused.
    if (target.size() == 3)
        l.add(Chunk(0x4610).floats({target[0], target[1], target[2], hotspot, falloff}));
    l.add(Chunk(0x465B).f32(1.5f));
    Chunk object(0x4000);
    object.str(name).add(l);
    return object;
}

inline Chunk colour3ds(quint16 id, quint8 r, quint8 g, quint8 b)
{
    return Chunk(id).add(Chunk(0x0011).u8(r).u8(g).u8(b));
}

inline Chunk material3ds(const QByteArray &name, const QByteArray &diffuseMap = {},
                         const QByteArray &bumpMap = {})
{
    Chunk m(0xAFFF);
    m.add(Chunk(0xA000).str(name));
    m.add(colour3ds(0xA010, 10, 20, 30)).add(colour3ds(0xA020, 200, 100, 50)).add(colour3ds(0xA030, 1, 2, 3));
    if (!diffuseMap.isEmpty())
        m.add(Chunk(0xA200).add(Chunk(0x0030).u16(100)).add(Chunk(0xA300).str(diffuseMap)));
    // Unlike the diffuse map, this one has no 0x0030 chunk before the file name, so a reader meets
    // both layouts.
    if (!bumpMap.isEmpty())
        m.add(Chunk(0xA230).add(Chunk(0xA300).str(bumpMap)));
    return m;
}

inline QByteArray file3ds(const QVector<Chunk> &editorChunks)
{
    Chunk editor(0x3D3D);
    for (const Chunk &c : editorChunks)
        editor.add(c);
    Chunk main(0x4D4D);
    // The editor chunk is complete by now, as add() copies it. The outermost length therefore
    // equals the size of the whole file.
    main.add(Chunk(0x0002).u32(3)).add(editor);
    return main.bytes();
}

// Two meshes (a smoothed quad with a material, a pivoted triangle), an
// omni light and a spot, and two materials.
inline QByteArray sample3ds()
{
    // The mesh material names must match those of the material chunks. "Tri" has neither smoothing
    // nor texture points and "glass" has no maps, so the optional chunks occur both present and
    // absent.
    return file3ds(
        {material3ds("brick", "brick.png", "bump.png"), material3ds("glass"),
         mesh3ds("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, {1, 1},
                 "brick", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
         mesh3ds("Tri", {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}}, {}, "glass", {}, {5, 0, 0}),
         light3ds("Omni", {1, 2, 3}), light3ds("Spot", {0, 0, 10}, {0, 0, 0})});
}

// ---- ASE -------------------------------------------------------------------

struct AseMesh
{
    QString name;
    QVector<QVector<float>> points;
    // Three zero-based point indexes per face; a missing one is written as 0.
    QVector<QVector<int>> faces;
    // Three per face; none writes no normals block.
    QVector<QVector<float>> normals;
    // Writes placeholder texture vertices and faces, not real coordinates.
    bool texture = false;
};

inline QString aseNumber(float v)
{
    // Fixed notation with four decimals and a point in any locale: 0.5 gives 0.5000, and anything
    // smaller than 0.00005 in size is written as zero.
    return QString::number(double(v), 'f', 4);
}

inline QString aseMesh(const AseMesh &m)
{
    QString s;
    s += QStringLiteral("*GEOMOBJECT {\n\t*NODE_NAME \"%1\"\n\t*NODE_TM {\n\t\t*NODE_NAME \"%1\"\n\t}\n")
             .arg(m.name);
    s += QStringLiteral("\t*MESH {\n\t\t*TIMEVALUE 0\n\t\t*MESH_NUMVERTEX %1\n\t\t*MESH_NUMFACES %2\n")
             .arg(m.points.size())
             .arg(m.faces.size());
    s += QStringLiteral("\t\t*MESH_VERTEX_LIST {\n");
    // The width of 5 pads the index with spaces on the left, so readers must accept runs of blanks
    // before a number.
    for (int i = 0; i < m.points.size(); ++i)
        s += QStringLiteral("\t\t\t*MESH_VERTEX %1\t%2\t%3\t%4\n")
                 .arg(i, 5)
                 .arg(aseNumber(m.points[i].value(0)), aseNumber(m.points[i].value(1)),
                      aseNumber(m.points[i].value(2)));
    s += QStringLiteral("\t\t}\n\t\t*MESH_FACE_LIST {\n");
    for (int i = 0; i < m.faces.size(); ++i)
        s += QStringLiteral("\t\t\t*MESH_FACE %1:    A: %2 B: %3 C: %4 AB:    1 BC:    1 CA:    0\t "
                            "*MESH_SMOOTHING 1 \t*MESH_MTLID 0\n")
                 .arg(i, 5)
                 .arg(m.faces[i].value(0), 5)
                 .arg(m.faces[i].value(1), 5)
                 .arg(m.faces[i].value(2), 5);
    s += QStringLiteral("\t\t}\n");
    // One texture vertex per point, all at zero, and every texture face is 0 1 2 whatever the mesh
    // face holds. The mesh needs at least three points for these indexes to be valid.
    if (m.texture) {
        s += QStringLiteral("\t\t*MESH_NUMTVERTEX %1\n\t\t*MESH_TVERTLIST {\n").arg(m.points.size());
        for (int i = 0; i < m.points.size(); ++i)
            s += QStringLiteral("\t\t\t*MESH_TVERT %1\t0.0000\t0.0000\t0.0000\n").arg(i, 5);
        s += QStringLiteral("\t\t}\n\t\t*MESH_NUMTVFACES %1\n\t\t*MESH_TFACELIST {\n").arg(m.faces.size());
        for (int i = 0; i < m.faces.size(); ++i)
            s += QStringLiteral("\t\t\t*MESH_TFACE %1\t0\t1\t2\n").arg(i, 5);
        s += QStringLiteral("\t\t}\n");
    }
    if (!m.normals.isEmpty()) {
        s += QStringLiteral("\t\t*MESH_NORMALS {\n");
        for (int i = 0; i < m.faces.size(); ++i) {
            s += QStringLiteral("\t\t\t*MESH_FACENORMAL %1\t0.0000\t0.0000\t1.0000\n").arg(i);
            for (int c = 0; c < 3; ++c) {
                // Normals lie flat, three per face: corner 2 of face 1 is entry 5. An entry past
                // the end of the list comes back empty and is written as three zeros.
                const QVector<float> n = m.normals.value(i * 3 + c);
                // Carries the point index of the corner, so a point shared by two faces can have a
                // different normal in each.
                s += QStringLiteral("\t\t\t\t*MESH_VERTEXNORMAL %1\t%2\t%3\t%4\n")
                         .arg(m.faces[i].value(c))
                         .arg(aseNumber(n.value(0)), aseNumber(n.value(1)), aseNumber(n.value(2)));
            }
        }
        s += QStringLiteral("\t\t}\n");
    }
    // Every mesh refers to material 0, the one that aseMaterials() gives a diffuse map.
    s += QStringLiteral("\t}\n\t*PROP_MOTIONBLUR 0\n\t*MATERIAL_REF 0\n}\n");
    return s;
}

inline QString aseLight(const QString &name)
{
    return QStringLiteral("*LIGHTOBJECT {\n\t*NODE_NAME \"%1\"\n\t*LIGHT_TYPE Omni\n\t*LIGHT_SETTINGS {\n"
                          "\t\t*LIGHT_COLOR 1.0000\t1.0000\t1.0000\n\t}\n}\n")
        .arg(name);
}

// A material library of `count` materials (`blocks` of them written), the
// first with a diffuse map block.
inline QString aseMaterials(int count, int blocks)
{
    QString s = QStringLiteral("*MATERIAL_LIST {\n\t*MATERIAL_COUNT %1\n").arg(count);
    // The blocks written need not agree with the count announced above, which allows lists that
    // promise more or fewer materials than they hold.
    for (int i = 0; i < blocks; ++i) {
        s += QStringLiteral(
                 "\t*MATERIAL %1 {\n\t\t*MATERIAL_NAME \"mat%1\"\n\t\t*MATERIAL_DIFFUSE 0.5\t0.5\t0.5\n")
                 .arg(i);
        if (i == 0)
            s += QStringLiteral("\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"Map #1\"\n\t\t\t*MAP_AMOUNT 1.0000\n"
                                "\t\t\t*BITMAP \"wood.png\"\n\t\t\t*UVW_U_OFFSET 0.0000\n\t\t}\n");
        s += QStringLiteral("\t}\n");
    }
    s += QStringLiteral("}\n");
    return s;
}

inline QString aseHeader()
{
    return QStringLiteral("*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"written by the tests\"\n*SCENE {\n"
                          "\t*SCENE_FILENAME \"\"\n}\n");
}

// Shift moves the triangle along x: 5 gives points (5,0,0), (6,0,0) and (5,1,0). The three normals
// differ, the second being longer than one and the third reversed, so a mixed-up corner shows in
// the result.
inline AseMesh aseTriangle(const QString &name, float shift = 0)
{
    AseMesh m;
    m.name = name;
    m.points = {{shift, 0, 0}, {shift + 1, 0, 0}, {shift, 1, 0}};
    m.faces = {{0, 1, 2}};
    m.normals = {{0, 0, 1}, {0, 0.5f, 1}, {0, 0, -1}};
    return m;
}

// The triangle has normals and no texture, the quad texture and no normals, so both optional
// blocks of aseMesh() are written once and left out once.
inline QByteArray sampleAse()
{
    AseMesh quad;
    quad.name = QStringLiteral("Quad");
    quad.points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    quad.faces = {{0, 1, 2}, {0, 2, 3}};
    quad.texture = true;
    return (aseHeader() + aseMaterials(2, 2) + aseMesh(aseTriangle(QStringLiteral("Tri")))
            + aseLight(QStringLiteral("Lamp")) + aseMesh(quad))
        .toUtf8();
}

// ---- OBJ and MTL -----------------------------------------------------------

inline QByteArray sampleMtl()
{
    // The names must match the usemtl lines of sampleObj(). The bump map has an option with a
    // value before its file name, which a reader must step over.
    return "# two materials\n"
           "newmtl red\nKd 1 0 0\nKs 0.5 0.5 0.25\nNs 1\nd 0.25\nmap_Kd wood.png\n"
           "newmtl blue\nKd 0 0 1\nKe 0.1 0.1 0.1\nmap_bump -bm 0.5 normal.png\nillum 2\n";
}

// The library name goes into the mtllib line as given, so the text of sampleMtl() has to be stored
// under that same name to be found.
inline QByteArray sampleObj(const QByteArray &library = "scene.mtl")
{
    // Indexes count from 1. The faces use all four corner forms: 1/1/1, 2//1, 1 and 1/1. The first
    // has four corners, and both materials recur in the second group.
    return "# a quad and a triangle\nmtllib " + library
           + "\n"
             "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\n"
             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
             "vn 0 0 1\n"
             "o Body\ng Body\nusemtl red\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
             "usemtl blue\nf 2//1 5//1 3//1\n"
             "g Legs\nusemtl red\nf 1 2 3\nusemtl blue\nf 1/1 2/2 4/4\n";
}

// ---- COLLADA ---------------------------------------------------------------

inline QByteArray daeDocument(const QString &body, const QString &tool = QStringLiteral("tests"))
{
    // The tool name is filled in before the body is joined on, so percent signs in the body are
    // left alone.
    return (QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
                "<asset><contributor><authoring_tool>%1</authoring_tool></contributor>"
                "<unit meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>\n")
                .arg(tool)
            + body + QStringLiteral("</COLLADA>\n"))
        .toUtf8();
}

// Diffuse and extra are inserted as XML, so the caller passes whole elements such as <color>, not
// bare numbers.
inline QString daeEffect(const QString &id, const QString &diffuse, const QString &extra = QString())
{
    return QStringLiteral("<effect id=\"%1\"><profile_COMMON><technique sid=\"common\"><phong>"
                          "<diffuse>%2</diffuse><shininess><float>1</float></shininess>%3"
                          "</phong></technique></profile_COMMON></effect>\n")
        .arg(id, diffuse, extra);
}

// A unit square of two triangles; the second triangle set has its own
// material symbol.
inline QString daeSquare(const QString &id, const QString &name)
{
    // All ids derive from the one given, so squares with different ids can share a document. The
    // first set has three inputs, so its indexes go in threes: 1 0 1 is point 1, normal 0, texture
    // point 1. The second has no texture input and goes in pairs: 0 0, 2 0, 3 0 are points 0, 2
    // and 3. The positions mix double spaces and a line break between numbers.
    return QStringLiteral(
               "<geometry id=\"%1\" name=\"%2\"><mesh>\n"
               "<source id=\"%1-pos\"><float_array id=\"%1-pos-array\" count=\"12\">0 0 0  1 0 0\n1 1 0 0 1 "
               "0</float_array>"
               "<technique_common><accessor source=\"#%1-pos-array\" count=\"4\" "
               "stride=\"3\"/></technique_common></source>\n"
               "<source id=\"%1-nor\"><float_array id=\"%1-nor-array\" count=\"3\">0 0 1</float_array>"
               "<technique_common><accessor source=\"#%1-nor-array\" count=\"1\" "
               "stride=\"3\"/></technique_common></source>\n"
               "<source id=\"%1-uv\"><float_array id=\"%1-uv-array\" count=\"8\">0 0 1 0 1 1 0 "
               "1</float_array>"
               "<technique_common><accessor source=\"#%1-uv-array\" count=\"4\" "
               "stride=\"2\"/></technique_common></source>\n"
               "<vertices id=\"%1-vtx\"><input semantic=\"POSITION\" source=\"#%1-pos\"/></vertices>\n"
               "<triangles material=\"red-sym\" count=\"1\">"
               "<input semantic=\"VERTEX\" source=\"#%1-vtx\" offset=\"0\"/>"
               "<input semantic=\"NORMAL\" source=\"#%1-nor\" offset=\"1\"/>"
               "<input semantic=\"TEXCOORD\" source=\"#%1-uv\" offset=\"2\" set=\"0\"/>"
               "<p>0 0 0 1 0 1 2 0 2</p></triangles>\n"
               "<triangles material=\"blue-sym\" count=\"1\">"
               "<input semantic=\"VERTEX\" source=\"#%1-vtx\" offset=\"0\"/>"
               "<input semantic=\"NORMAL\" source=\"#%1-nor\" offset=\"1\"/>"
               "<p>0 0 2 0 3 0</p></triangles>\n"
               "</mesh></geometry>\n")
        .arg(id, name);
}

// Joins the symbols used in daeSquare() to the material ids in daeLibraries(). It belongs inside
// each instance_geometry, since COLLADA binds materials per instance.
inline QString daeBindings()
{
    return QStringLiteral("<bind_material><technique_common>"
                          "<instance_material symbol=\"red-sym\" target=\"#red-mat\"/>"
                          "<instance_material symbol=\"blue-sym\" target=\"#blue-mat\"/>"
                          "</technique_common></bind_material>");
}

inline QString daeLibraries(const QString &geometries, const QString &lights = QString(),
                            const QString &images = QString())
{
    // The arg() call applies to the first literal alone, before the joining. Empty arguments still
    // leave their library elements in place, without content.
    return QStringLiteral("<library_images>%1</library_images>\n<library_effects>\n").arg(images)
           + daeEffect(QStringLiteral("red-fx"), QStringLiteral("<color>1 0 0 1</color>"),
                       QStringLiteral("<transparency><float>1</float></transparency>"))
           + daeEffect(QStringLiteral("blue-fx"), QStringLiteral("<color>0 0 1 1</color>"))
           + QStringLiteral(
               "</library_effects>\n<library_materials>"
               "<material id=\"red-mat\" name=\"red\"><instance_effect url=\"#red-fx\"/></material>"
               "<material id=\"blue-mat\" name=\"blue\"><instance_effect url=\"#blue-fx\"/></material>"
               "</library_materials>\n<library_geometries>")
           + geometries + QStringLiteral("</library_geometries>\n<library_lights>") + lights
           + QStringLiteral("</library_lights>\n");
}

inline QString daeScene(const QString &nodes)
{
    return QStringLiteral("<library_visual_scenes><visual_scene id=\"Scene\" name=\"Scene\">\n") + nodes
           + QStringLiteral("</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene "
                            "url=\"#Scene\"/></scene>\n");
}

inline QString daeSpot(const QString &id, const QString &name, float intensity = 2)
{
    // Intensity and the two cone angles stand only in the "max" extra block; a reader that knows
    // just technique_common gets the colour and attenuation.
    return QStringLiteral(
               "<light id=\"%1\" name=\"%2\"><technique_common><spot><color>1 1 1</color>"
               "<constant_attenuation>1</constant_attenuation><linear_attenuation>0.5</linear_attenuation>"
               "<quadratic_attenuation>0.25</quadratic_attenuation></spot></technique_common>"
               "<extra><technique profile=\"max\"><intensity>%3</intensity><hotspot_beam>20</hotspot_beam>"
               "<decay_falloff>40</decay_falloff></technique></extra></light>\n")
        .arg(id, name)
        .arg(double(intensity));
}

inline QByteArray sampleDae()
{
    // Both boxes use the one geometry, moved in the first and turned 90 degrees about z in the
    // second, where point (1,0,0) lands on (0,1,0). Nothing but its name links "Spot.Target" to
    // the spot; from (0,0,10) to (0,10,10) the light points along +y.
    return daeDocument(
        daeLibraries(daeSquare(QStringLiteral("sq"), QStringLiteral("Square")),
                     daeSpot(QStringLiteral("spot"), QStringLiteral("Spot")))
        + daeScene(QStringLiteral("<node name=\"Box\"><translate>1 2 3</translate>"
                                  "<instance_geometry url=\"#sq\">")
                   + daeBindings()
                   + QStringLiteral("</instance_geometry></node>\n"
                                    "<node name=\"Box2\"><rotate>0 0 1 90</rotate>"
                                    "<instance_geometry url=\"#sq\">")
                   + daeBindings()
                   + QStringLiteral("</instance_geometry></node>\n"
                                    "<node name=\"Spot\"><translate>0 0 10</translate>"
                                    "<instance_light url=\"#spot\"/></node>\n"
                                    "<node name=\"Spot.Target\"><translate>0 10 10</translate></node>\n")));
}

}  // namespace ModelFixtures
