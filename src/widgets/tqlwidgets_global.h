#pragma once
// Export marker of the panel widgets library: its classes and their
// meta-objects are used by the programs and plug-ins that link it.

#include <QtGlobal>

#if defined(TQL_WIDGETS_LIBRARY)
#define TQL_WIDGETS_EXPORT Q_DECL_EXPORT
#else
#define TQL_WIDGETS_EXPORT Q_DECL_IMPORT
#endif
