#pragma once

#include "platform/docdb/snapshot.h"

#include <QList>
#include <memory>
#include <optional>

namespace docdb {

namespace detail {
struct ListenerState;
}

/**
 * The handle of a snapshot listener. Copies share one listener; remove() on any copy stops it at
 * once, also for a call already on its way, and calling it again does nothing. Keep it as a member
 * of the listener's owner: dropping the handle does not stop the listener.
 */
class ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::shared_ptr<detail::ListenerState> state)
        : m_state(std::move(state))
    {
    }

    void remove();
    /** True while the listener can still be called. */
    bool isActive() const;
    /**
     * The result last handed to a query's listener, in query order: shared with the database, so
     * that asking costs nothing, and taken only when wanted, so that the next change does not copy
     * the whole list first. None before the first result, once the listener stopped, and for a
     * document's listener.
     */
    std::optional<QList<DocumentSnapshot>> documents() const;

private:
    std::shared_ptr<detail::ListenerState> m_state;
};

} // namespace docdb
