/*
 * Gives a block plug-in's window its change notifier and frees it.
 */
#include "tqblockwidgetbase.h"

TQBlockWidgetBase::TQBlockWidgetBase()
    : sessionManager(QString())
    , changeNotifier(new TQBlockWidgetBaseInterface)
{}

TQBlockWidgetBase::~TQBlockWidgetBase()
{
    delete changeNotifier;
}
