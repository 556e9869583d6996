#pragma once
// Textures of a view. Every view owns one GLTextureManager: it resolves image
// names through the shared search folders, keeps one texture per resolved
// path and kind (plain, or converted from a height image to a normal map),
// re-uploads images into existing textures, keeps named frame animations and
// deletes what it made when it goes. GLCubeTexture is the six-face
// environment map of a material. createGLTexture is the one way every
// texture of the library is made, render targets included.
//
// Threads: GUI thread only, with the owning view's context current; nothing
// is locked. Ownership: the manager owns every name in its caches and
// animations. Copies of a GLCubeTexture hold its name jointly: the name is
// deleted when the last copy lets go of it (at its next create, or when it
// is destroyed with its context current), never while another copy names it.

#include <glstage/glstage_export.h>

#include <QHash>
#include <QImage>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector3D>
#include <QVector>
#include <qopengl.h>

#include <memory>

// Storage without pixels (render targets); binds a newly made name.
GLSTAGE_EXPORT void createGLTexture(GLuint &tex, int width, int height, GLenum format = GL_RGBA8,
                                    GLenum target = GL_TEXTURE_2D);
// An image, flipped so that its top row is the texture's last, as BGRA bytes.
GLSTAGE_EXPORT void createGLTexture(GLuint &tex, const QImage &image, GLenum format = GL_RGBA8,
                                    GLenum target = GL_TEXTURE_2D);
// (blue, green, red) of a pixel, each in 0 .. 1.
GLSTAGE_EXPORT QVector3D colorVector(uint pixel);

class GLSTAGE_EXPORT GLTextureManagerBase
{
public:
    GLTextureManagerBase();
    virtual ~GLTextureManagerBase();
    virtual void addTexture(const QString &path) = 0;
    virtual void addAnimation(const QString &folder, const QString &name) = 0;
    virtual bool loadTextures() = 0;

    QString findFile(const QString &path) const;
    GLuint loadTexture(const QString &path, bool remember = true, bool bump = false);
    GLuint loadTexture(const QImage &image, bool remember = true, bool bump = false);
    void reloadTexture(GLuint id, const QString &path);
    void reloadTexture(GLuint id, const QImage &image);
    // Turns a grey-scale height image into a normal map in place; an image
    // that already is one is left alone.
    static void convertToNormal(QImage &image);

    // Folders texture names are looked up in, shared by every manager and
    // the model importers; "." (the working folder) at start.
    static QStringList search_pathes;

protected:
    // [0] plain textures, [1] converted normal maps, by resolved path; a 0
    // name means "not loaded yet".
    QMap<QString, GLuint> tex_ids[2];
};

class GLSTAGE_EXPORT GLTextureManager : public GLTextureManagerBase
{
public:
    struct Animation
    {
        QString name;
        QVector<GLuint> frames;
    };

    GLTextureManager() = default;
    ~GLTextureManager() override;

    void addTexture(const QString &path) override;
    void addAnimation(const QString &folder, const QString &name) override;
    bool loadTextures() override;
    void deleteTexture(const QString &key);
    void deleteTextures();

    const QVector<QPair<QString, Animation>> &animations() const { return anim_ids; }
    // The texture remembered for a resolved path, 0 when there is none.
    GLuint cachedTexture(const QString &resolvedPath, bool bump = false) const
    {
        return tex_ids[bump ? 1 : 0].value(resolvedPath);
    }

private:
    QVector<QPair<QString, Animation>> anim_ids;
    QStringList tex_pathes;
    QVector<QPair<QString, QString>> anim_pathes;
};

class GLSTAGE_EXPORT GLCubeTexture
{
public:
    explicit GLCubeTexture(int size = 512, GLenum format = GL_RGBA8);

    // A new cube-map name with six empty faces; the previous name is deleted
    // unless another copy still holds it. True when a name was made.
    bool create();
    // Creates the texture anew and uploads every face that has a path;
    // nothing happens when no face has one.
    void load();
    void loadFromDirectory(const QString &folder);
    void loadPathesFromDirectory(const QString &folder);

    bool changed = false;
    int size = 512;
    GLenum format = GL_RGBA8;
    GLuint id = 0;
    // Face image paths: front, back, left, right, top, bottom.
    QVector<QString> pathes = QVector<QString>(6);

private:
    struct Name;
    void uploadFace(int face, const QString &path);
    std::shared_ptr<Name> m_name;
};
