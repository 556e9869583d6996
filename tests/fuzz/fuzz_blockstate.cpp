// The own state of blocks and buses (BlockItem::load, BlockBusItem::load)
// as scheme files, Ethernet views and undo history carry them, and the
// block view's clipboard form (BlockView::readClipboard), which another
// program may have put on the clipboard. What loads saves to bytes that
// load again to the same bytes.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <common/blockfixture.h>
#include <kel/blockview.h>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    {
        std::unique_ptr<BlockItem> block(BlockFixture::block());
        if (block->load(input)) {
            const QByteArray saved = block->save();
            std::unique_ptr<BlockItem> again(BlockFixture::block());
            if (!again->load(saved) || again->save() != saved)
                abort();
        }
    }
    {
        BlockBusItem bus;
        if (bus.load(input)) {
            const QByteArray saved = bus.save();
            BlockBusItem again;
            if (!again.load(saved) || again.save() != saved)
                abort();
            std::unique_ptr<BlockBusItem> copy(bus.copy());
            if (copy->save() != saved)
                abort();
            bus.endNodes();
            bus.isWrongConnected();
        }
    }
    {
        QList<BlockItem *> blocks;
        QList<BlockBusItem *> buses;
        QList<QGraphicsItem *> decors;
        const bool read = BlockView::readClipboard(input, blocks, buses, decors);
        if (!read && (!blocks.isEmpty() || !buses.isEmpty() || !decors.isEmpty()))
            abort();
        qDeleteAll(blocks);
        qDeleteAll(buses);
        qDeleteAll(decors);
    }
    return 0;
}
