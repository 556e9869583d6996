/*
 * Lists the usable devices of a block's pins in a ConnectionEdit and returns its model as text; a
 * null block adds no device.
 */
#include "blockconnectionmodel.h"

#include <kel/blockitem.h>
#include <kel/connectionedit.h>
#include <neb/nbiodevice.h>

#include <memory>

namespace TQL {

QString blockConnectionModel(const BlockItem *block)
{
    ConnectionEdit edit;
    if (edit.name().isEmpty())
        edit.setName(QStringLiteral("conn"));
    if (block) {
        for (const BlockItemPin *pin : block->pins()) {
            const QString path = pin->propertyValueByName(QStringLiteral("device")).toString();
            if (path.isEmpty())
                continue;
            // The device is made only to test the path and is deleted at the end of each turn; the
            // model gets the path text.
            const std::unique_ptr<NBIODevice> device(NBIODevice::createFromFullPath(path));
            if (!device || device->property(QStringLiteral("path")).toString().isEmpty())
                continue;
            edit.addDevice(pin->text(), path);
        }
    }
    return QString::fromUtf8(edit.model());
}

}  // namespace TQL
