#pragma once
// Loader of plug-in libraries: opens one shared library, checks that it
// implements the platform's loading interface and resolves its exports.
//
// A library once opened stays mapped until the process ends: unload() and
// the destructor give up this object's hold on it, never its code. Whatever
// the library gave out (string literals in texts Qt keeps, slot objects of
// pending timers, registered type names, static objects) stays valid as
// long as anything in the process may still reach it, and its static
// destructors run when the process exits. Opening the same file again gives
// the library already mapped; a file replaced since it was opened (a new
// file at the path, as an install or a build writes one) is mapped anew
// beside the old one, so a program that reloads finds the new code.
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
    ~NBPluginLoader();  // unload()
    NBPluginLoader(const NBPluginLoader &) = delete;
    NBPluginLoader &operator=(const NBPluginLoader &) = delete;

    // Opens the library (closing one opened before). False when the file is
    // writable by others, is not a loadable library or does not implement
    // the loading interface; errorString() then says why.
    bool load(const NBString &path);
    // Forgets the library; its code stays mapped (see above).
    void unload();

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
