/*
 * Each mark saves the thread's current text and its destructor puts it back, so marks must end in
 * reverse order.
 */
#include "tqtaskmark.h"

TQTaskMark::TQTaskMark(const char *task) noexcept
    : m_slot(slot())
    , m_outer(m_slot->load(std::memory_order_relaxed))
{
    m_slot->store(task, std::memory_order_release);
}

TQTaskMark::~TQTaskMark()
{
    m_slot->store(m_outer, std::memory_order_release);
}

TQTaskMark::Slot *TQTaskMark::slot() noexcept
{
    static thread_local Slot current{nullptr};
    return &current;
}
