// A library the platform loads (it implements the loading interface) but
// that declares no plug-ins: TQL_PLUGIN was forgotten.
#include <neb/nbpluginloader.h>

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int neb_loader_version()
{
    return NBPluginLoader::InterfaceVersion;
}
