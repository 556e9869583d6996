// A library whose block has the name of the valid library's block.
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

#include <QDebug>

namespace {

class DuplicateBlock : public TQPluginBaseBlock
{
public:
    ~DuplicateBlock() override { qDebug("test plugin deleted: X duplicate"); }
    QString name() const override { return QStringLiteral("X"); }
    QString version() const override { return QStringLiteral("2.0"); }
};

struct LibraryLifetime
{
    ~LibraryLifetime() { qDebug("test library closed: duplicate"); }
} lifetime;

}  // namespace

TQL_PLUGIN(DuplicateBlock)
