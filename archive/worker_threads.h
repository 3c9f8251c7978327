#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace mailfolio::archive {

// Starts count threads into workers, each running work. Where the system
// refuses a thread (no room for its stack, a limit on threads), the ones
// already started stay and do the work: their number, at least one, is
// workers.size(). Raises the refusal only when not one could start, with
// workers empty, so no thread is left that nobody joins.
template <typename Work>
void StartWorkers(std::vector<std::thread>& workers, std::size_t count, Work work) {
    workers.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            if (workers.empty()) throw;
            return;
        }
    }
}

}  // namespace mailfolio::archive
