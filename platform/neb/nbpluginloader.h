#pragma once
// Loader of plug-in libraries: opens one shared library, checks that it
// implements the platform's loading interface and resolves its exports. The
// library stays open while the object lives.
//
// A usable plug-in library exports neb_loader_version(), returning
// InterfaceVersion. Libraries are opened with their symbols kept local, so
// two plug-ins never see each other's exports. Files or directories that
// others may write are refused: whoever can write them could run code in
// every program that loads plug-ins.

#include "nbstring.h"
#include <neb/neb_export.h>

class NEB_EXPORT NBPluginLoader
{
public:
    static constexpr int InterfaceVersion = 2;

    // Loads the library when path is not empty.
    explicit NBPluginLoader(const NBString &path = NBString());
    ~NBPluginLoader();  // closes the library
    NBPluginLoader(const NBPluginLoader &) = delete;
    NBPluginLoader &operator=(const NBPluginLoader &) = delete;

    // Opens the library (closing one opened before). False when the file is
    // writable by others, is not a loadable library or does not implement
    // the loading interface; errorString() then says why.
    bool load(const NBString &path);
    void unload();

    // Whether libraries opened from now on stay mapped after closing, until
    // the process ends (off by default). Programs that show plug-ins'
    // widgets turn it on: Qt keeps texts a library made (string literals in
    // the menus, docks and views it showed, in style caches) until the
    // application ends, and those must stay readable.
    static void setKeepMapped(bool keep);
    bool isLoaded() const { return m_handle != nullptr; }
    // Address of an exported symbol, or null.
    void *resolve(const char *symbol) const;
    // The path the library was opened from; empty when none is open.
    NBString libPath() const { return m_path; }
    NBString errorString() const { return m_error; }

    // Existing directories of that name next to the application and in its
    // install prefix (<appdir>/<name>, <appdir>/../lib/<name>), as absolute
    // canonical paths without repeats. The working directory is not
    // searched. Directories writable by others are skipped with a warning.
    static NBStringList pluginsDirectories(const NBString &name);

private:
    void *m_handle = nullptr;
    NBString m_path;
    NBString m_error;
};
