#pragma once
// One instance of a screen reader's template set: built on first use from the templates folder,
// then kept for the process (a file added later is not seen), used only under its own lock for a
// whole read.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/poison_mutex.hpp"
#include "missions/detector_lock.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::missions {

// A template file of a reader's table and the frame size it was cut from.
struct TemplateFile {
    std::string_view name;
    std::int32_t reference_width = 0;
    std::int32_t reference_height = 0;
};

// The loaded templates of one table, in table order; an entry whose file is missing, unreadable or
// empty stays absent.
template <std::size_t N>
using TemplateTable = std::array<std::optional<vision::ScreenTemplate>, N>;

// Loads every file of the table with vision::load_named_template.
template <std::size_t N>
TemplateTable<N> load_template_table(const std::array<TemplateFile, N>& files);

namespace detail {
std::optional<vision::ScreenTemplate> load_template_file(const TemplateFile& file);
}

template <std::size_t N>
TemplateTable<N> load_template_table(const std::array<TemplateFile, N>& files) {
    TemplateTable<N> table;
    for (std::size_t i = 0; i < N; ++i)
        table[i] = detail::load_template_file(files[i]);
    return table;
}

template <std::size_t N>
class TemplateSetInstance {
public:
    using Table = TemplateTable<N>;
    using Guard = typename common::PoisonMutex<std::optional<Table>>::Guard;

    explicit TemplateSetInstance(const std::array<TemplateFile, N>& files) : files_(files) {}

    // Runs read(table) with the set's lock held, building the set first when it is not built yet.
    template <class Read>
    decltype(auto) read(Read&& read) {
        auto guard = lock();
        if (!guard->has_value())
            guard->emplace(load_template_table(files_));
        if (fail_next_read_.exchange(false))
            throw std::runtime_error("test hook: a reader failed while holding its template set");
        return read(**guard);
    }

    // The set's lock, as every read takes it.
    Guard lock() { return missions_detector_lock(mutex_); }

    // Test hooks: forget the built set, so the next read loads the folder again; make the next
    // read throw while it holds the lock, as a failing reader would.
    void reset_for_tests() { mutex_.lock_ignoring_poison()->reset(); }
    void fail_next_read_for_tests() { fail_next_read_.store(true); }

private:
    const std::array<TemplateFile, N>& files_;
    common::PoisonMutex<std::optional<Table>> mutex_;
    std::atomic<bool> fail_next_read_{false};
};

}  // namespace corvane::missions
