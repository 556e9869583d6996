/*
 * Turns image files, in-memory images and bare sizes into OpenGL textures and keeps their names
 * until they are deleted. The manager queues paths and animation folders without touching GL;
 * loadTextures then resolves them, uploads through createGLTexture and files the names in two
 * caches or in animation frame lists, which deleteTextures empties. The cube texture works apart
 * from the manager: it makes one name with six equal faces, then fills them from paths or a
 * folder. Loading and deleting both need a current context.
 */
#include "gltexturemanager.h"

#include "glutils.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

QStringList GLTextureManagerBase::search_pathes = QStringList{QStringLiteral(".")};

namespace {

bool isPlainTarget(GLenum target)
{
    return target == GL_TEXTURE_1D || target == GL_TEXTURE_2D || target == GL_TEXTURE_3D;
}

void uploadLevel0(GLenum target, GLenum format, int width, int height, GLenum pixelFormat, GLenum type,
                  const void *pixels)
{
    if (target == GL_TEXTURE_1D)
        glTexImage1D(target, 0, GLint(format), width, 0, pixelFormat, type, pixels);
    else
        glTexImage2D(target, 0, GLint(format), width, height, 0, pixelFormat, type, pixels);
}

// Texture names die with their context: without the one that made them
// there is nothing to delete (and no other context's name may be hit).
bool canDelete()
{
    return QOpenGLContext::currentContext() != nullptr;
}

void deleteName(GLuint id)
{
    if (id != 0 && canDelete())
        glDeleteTextures(1, &id);
}

}  // namespace

void createGLTexture(GLuint &tex, int width, int height, GLenum format, GLenum target)
{
    // Errors left by earlier calls are drained first. The limit of 100 keeps the loop from hanging
    // where glGetError goes on reporting an error, as it can without a context.
    for (int i = 0; i < 100 && glGetError() != GL_NO_ERROR; ++i) {}
    // Only a new name is bound here. For an existing one the upload goes to whatever is bound to
    // the target, so the caller must bind that texture first.
    if (tex == 0) {
        glGenTextures(1, &tex);
        glBindTexture(target, tex);
    }
    GLenum pixelFormat = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    // The pixel format must suit the internal format even though no pixels are passed: GL rejects
    // a depth format paired with GL_RGBA. GL_RGB16F, for instance, goes up as GL_RGB floats;
    // formats not listed use GL_RGBA bytes.
    switch (format) {
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
        pixelFormat = GL_DEPTH_COMPONENT;
        break;
    case GL_RGBA16F:
    case GL_RGBA32F:
        type = GL_FLOAT;
        break;
    case GL_RGB16F:
    case GL_RGB32F:
        pixelFormat = GL_RGB;
        type = GL_FLOAT;
        break;
    case GL_RGB:
    case GL_RGB8:
        pixelFormat = GL_RGB;
        break;
    default:
        break;
    }
    uploadLevel0(target, format, width, height, pixelFormat, type, nullptr);
}

void createGLTexture(GLuint &tex, const QImage &image, GLenum format, GLenum target)
{
    if (tex == 0)
        glGenTextures(1, &tex);
    // A cube-map face is an upload target but cannot be bound, so the caller must have bound the
    // cube map already, as uploadFace does.
    const bool plain = isPlainTarget(target);
    if (plain)
        glBindTexture(target, tex);
    // ARGB32 pixels lie in memory as B, G, R, A on little-endian machines, which is what GL_BGRA
    // with unsigned bytes reads. At four bytes per pixel the rows also fit GL's default unpack
    // alignment.
    const QImage flipped = image.mirrored(false, true).convertToFormat(QImage::Format_ARGB32);
    if (plain) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_REPEAT);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Must be set before the upload: uploading level 0 is what builds the smaller levels, and
        // without them the mipmap filter above would leave the texture incomplete.
        glTexParameteri(target, GL_GENERATE_MIPMAP, GL_TRUE);
    }
    uploadLevel0(target, format, flipped.width(), flipped.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                 flipped.isNull() ? nullptr : flipped.constBits());
}

// A pixel is 0xAARRGGBB, so the lowest byte, blue, becomes x: 0xFFFF8000 gives (0, 0.502, 1).
// Alpha is dropped.
QVector3D colorVector(uint pixel)
{
    return QVector3D(float(pixel & 0xff) / 255.f, float((pixel >> 8) & 0xff) / 255.f,
                     float((pixel >> 16) & 0xff) / 255.f);
}

GLTextureManagerBase::GLTextureManagerBase() = default;
GLTextureManagerBase::~GLTextureManagerBase() = default;

QString GLTextureManagerBase::findFile(const QString &path) const
{
    return ::findFile(path, search_pathes);
}

GLuint GLTextureManagerBase::loadTexture(const QString &path, bool remember, bool bump)
{
    const QString resolved = findFile(path);
    if (resolved.isEmpty())
        return 0;
    // Keying by the resolved path lets different spellings of a name share one texture, while the
    // plain and bump versions of a file stay separate.
    QMap<QString, GLuint> &cache = tex_ids[bump ? 1 : 0];
    GLuint tex = cache.value(resolved, 0);
    if (tex > 0)
        return tex;
    // The 0 counts as a miss in the lookup above, so a later call loads again. It stays 0 when
    // remember is false, and keeping the name is then up to the caller.
    cache.insert(resolved, 0);
    QImage image(resolved);
    if (bump)
        convertToNormal(image);
    createGLTexture(tex, image, GL_RGBA8, GL_TEXTURE_2D);
    if (tex == 0) {
        qDebug() << "[TextureManager] Can`t load" << resolved;
        return 0;
    }
    qDebug() << "[TextureManager] Loaded" << resolved << "as" << tex;
    if (remember)
        cache.insert(resolved, tex);
    return tex;
}

GLuint GLTextureManagerBase::loadTexture(const QImage &image, bool remember, bool bump)
{
    if (image.isNull())
        return 0;
    QImage copy = image;
    if (bump)
        convertToNormal(copy);
    GLuint tex = 0;
    createGLTexture(tex, copy, GL_RGBA8, GL_TEXTURE_2D);
    if (tex == 0) {
        qDebug() << "[TextureManager] Can`t load image";
        return 0;
    }
    if (remember)
        tex_ids[bump ? 1 : 0].insert(QString(), tex);
    return tex;
}

void GLTextureManagerBase::reloadTexture(GLuint id, const QString &path)
{
    const QString resolved = findFile(path);
    if (resolved.isEmpty() || id == 0)
        return;
    // The nonzero id makes createGLTexture refill the same name, so whoever holds it gets the new
    // image and the caches need no change.
    createGLTexture(id, QImage(resolved), GL_RGBA8, GL_TEXTURE_2D);
    qDebug() << "[TextureManager] Reloaded" << resolved << "as" << id;
}

void GLTextureManagerBase::reloadTexture(GLuint id, const QImage &image)
{
    if (image.isNull() || id == 0)
        return;
    createGLTexture(id, image, GL_RGBA8, GL_TEXTURE_2D);
    qDebug() << "[TextureManager] Reloaded" << id;
}

void GLTextureManagerBase::convertToNormal(QImage &image)
{
    if (image.isNull())
        return;
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width();
    const int h = src.height();
    double sum[3] = {0, 0, 0};  // blue, green, red
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QVector3D c = colorVector(line[x]);
            sum[0] += c.x() - 0.5;
            sum[1] += c.y() - 0.5;
            sum[2] += c.z() - 0.5;
        }
    }
    const double n = double(w) * double(h);
    const double blue = sum[0] / n;
    const double green = sum[1] / n;
    const double red = sum[2] / n;
    qDebug() << "[TextureManager] average" << red << green << blue;
    // The averages are offsets from 0.5. A flat normal map of (128, 128, 255) gives red and green
    // 0.002 and blue 0.5, and is kept. Mid grey 128 has blue 0.002 and is converted; so is white,
    // whose red of 0.5 is too large.
    if (std::abs(red) <= 0.05 && std::abs(green) <= 0.05 && blue >= 0.25)
        return;
    qDebug() << "convert to bump";
    QImage out(w, h, QImage::Format_ARGB32);
    auto brightness = [&src](int x, int y) {
        return colorVector(reinterpret_cast<const QRgb *>(src.constScanLine(y))[x]).length();
    };
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float here = brightness(x, y);
            // The neighbour of the last row or column is the first one, so the normal map tiles
            // without a seam under GL_REPEAT.
            const float below = brightness(x, (y + 1) % h);
            const float right = brightness((x + 1) % w, y);
            // Equal brightness gives 0.5, stored as 127. Brightness reaches 1.73 for white, so
            // white above black gives 0.5 + 0.87 = 1.37, which the clamp brings down to 1, stored
            // as 255.
            const int r = int(qBound(0.f, 0.5f + 0.5f * (here - below), 1.f) * 255.f);
            const int g = int(qBound(0.f, 0.5f + 0.5f * (here - right), 1.f) * 255.f);
            line[x] = qRgba(r, g, 255, 255);
        }
    }
    image = out;
}

GLTextureManager::~GLTextureManager()
{
    deleteTextures();
}

void GLTextureManager::addTexture(const QString &path)
{
    tex_pathes.append(path);
}

void GLTextureManager::addAnimation(const QString &folder, const QString &name)
{
    anim_pathes.append(qMakePair(folder, name));
}

bool GLTextureManager::loadTextures()
{
    // Frames load with remember off, so their names are kept in the animation list instead of the
    // path cache.
    for (const auto &pending : qAsConst(anim_pathes)) {
        Animation animation;
        animation.name = pending.second;
        // Name order becomes frame order. fire_10 sorts before fire_2, so numbered frames need
        // leading zeros to stay in sequence.
        const QFileInfoList files = QDir(pending.first).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &file : files)
            if (file.baseName().contains(pending.second, Qt::CaseSensitive))
                animation.frames.append(loadTexture(file.absoluteFilePath(), false, false));
        qDebug() << "[TextureManager] Loaded" << animation.frames.size() << "frames";
        anim_ids.append(qMakePair(pending.second, animation));
    }
    anim_pathes.clear();
    for (const QString &path : qAsConst(tex_pathes))
        loadTexture(path, true, false);
    tex_pathes.clear();
    return true;
}

// The key must be a resolved path, as findFile returns it. Both the plain and the bump texture of
// that path go.
void GLTextureManager::deleteTexture(const QString &key)
{
    for (auto &cache : tex_ids) {
        const auto it = cache.find(key);
        if (it == cache.end())
            continue;
        deleteName(it.value());
        cache.erase(it);
    }
}

void GLTextureManager::deleteTextures()
{
    for (auto &cache : tex_ids) {
        qDebug() << "[TextureManager] Delete" << cache.size() << "textures";
        for (GLuint id : qAsConst(cache))
            deleteName(id);
        cache.clear();
    }
    qDebug() << "[TextureManager] Delete" << anim_ids.size() << "animations";
    for (const auto &animation : qAsConst(anim_ids))
        for (GLuint id : animation.second.frames)
            deleteName(id);
    anim_ids.clear();
}

// The cube-map name shared by the copies of one GLCubeTexture: the last one
// to let go deletes it, on the context that made it.
struct GLCubeTexture::Name
{
    GLuint id = 0;
    // Turns null when the context is destroyed, so the check below cannot meet a dangling pointer.
    // On another context the name is left alone, since the same number may be a different texture
    // there.
    QPointer<QOpenGLContext> context;
    ~Name()
    {
        if (id != 0 && context && QOpenGLContext::currentContext() == context)
            glDeleteTextures(1, &id);
    }
};

namespace {

struct Face
{
    const char *pattern;
    GLenum target;
};

// The index is the face's place in pathes. The targets do not follow GL's enum order (left is
// negative Y), so image uploads must go through this table.
const Face Faces[6] = {
    {"front.*", GL_TEXTURE_CUBE_MAP_POSITIVE_X}, {"back.*", GL_TEXTURE_CUBE_MAP_NEGATIVE_X},
    {"left.*", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y},  {"right.*", GL_TEXTURE_CUBE_MAP_POSITIVE_Y},
    {"top.*", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z},   {"bottom.*", GL_TEXTURE_CUBE_MAP_POSITIVE_Z},
};

QImage faceImage(int face, const QImage &image)
{
    switch (face) {
    case 1:
        return rotateQImageRight(image);
    case 2:
        return image;
    case 3:
        return image.mirrored(true, true);
    default:
        return rotateQImageLeft(image);
    }
}

QString firstMatch(const QString &folder, int face)
{
    // The name filter ignores letter case, so Front.PNG matches too. The listing is unsorted: with
    // both front.png and front.jpg present, either may be taken.
    const QFileInfoList files = QDir(folder).entryInfoList(
        QStringList{QLatin1String(Faces[face].pattern)}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

}  // namespace

GLCubeTexture::GLCubeTexture(int size_, GLenum format_)
    : size(size_)
    , format(format_)
{}

bool GLCubeTexture::create()
{
    // Deleted here only when no other copy names it (the shared name goes
    // when its last holder drops it).
    m_name.reset();
    auto name = std::make_shared<Name>();
    glGenTextures(1, &name->id);
    name->context = QOpenGLContext::currentContext();
    id = name->id;
    m_name = name;
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The six face targets have consecutive values, so adding 0 to 5 reaches each one. All get the
    // same size and format, without which the cube map would be incomplete; uploadFace scales its
    // images for the same reason.
    for (int face = 0; face < 6; ++face)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, GLint(format), size, size, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    changed = false;
    return id != 0;
}

void GLCubeTexture::uploadFace(int face, const QString &path)
{
    // A set flag asks for a new texture. Once it is cleared, the remaining faces of a batch join
    // the texture that the first one made.
    if (changed) {
        changed = false;
        create();
    }
    // Without a cube map there is no face to fill (a name made here would
    // belong to nobody).
    if (id == 0)
        return;
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
    const QImage image =
        faceImage(face, QImage(path)).scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    GLuint name = id;
    createGLTexture(name, image, format, Faces[face].target);
}

void GLCubeTexture::load()
{
    bool any = false;
    for (const QString &p : qAsConst(pathes))
        any = any || !p.isEmpty();
    if (!any)
        return;
    create();
    for (int face = 0; face < 6 && face < pathes.size(); ++face)
        if (!pathes.at(face).isEmpty())
            uploadFace(face, pathes.at(face));
}

void GLCubeTexture::loadPathesFromDirectory(const QString &folder)
{
    pathes.resize(6);
    for (int face = 0; face < 6; ++face) {
        const QString found = firstMatch(folder, face);
        if (!found.isEmpty())
            pathes[face] = found;
    }
}

// Does not call create itself: images go into the cube map already present, or into a new one when
// changed is set. With neither, the paths are recorded and nothing is uploaded.
void GLCubeTexture::loadFromDirectory(const QString &folder)
{
    pathes.resize(6);
    for (int face = 0; face < 6; ++face) {
        const QString found = firstMatch(folder, face);
        if (found.isEmpty())
            continue;
        pathes[face] = found;
        uploadFace(face, found);
    }
}
