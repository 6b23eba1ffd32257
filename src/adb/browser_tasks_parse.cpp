/*
 * Turns a task listing into records of visible freeform windows and works out the point that
 * enlarges one. parse_freeform_tasks cuts the listing at the root marker and puts the same piece
 * to separate readers for id, corner, scale and package; a piece for which one of them gives
 * nothing yields no task. popup_task_for_density then combines a task with the display density,
 * and browser_task_json writes the result. The functions share no state and report unusable text
 * as an empty optional, not as an error.
 */
#include "adb/browser_tasks_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/geometry.hpp"
#include "common/text.hpp"

namespace corvane::adb {
namespace {

constexpr std::string_view root_marker = "RootTask id=";

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_plain_package_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '.' ||
           c == '_';
}

// The leading digits are counted first so that the text behind the id does not reach parse_i32:
// "12 bounds=" reads as 12. A sign is not a digit, so a negative id gives none.
std::optional<std::int32_t> root_task_id(std::string_view piece) {
    std::size_t digits = 0;
    while (digits < piece.size() && is_ascii_digit(piece[digits]))
        ++digits;
    if (digits == 0)
        return std::nullopt;
    return common::parse_i32(piece.substr(0, digits));
}

struct Corner {
    std::int32_t left;
    std::int32_t top;
};

std::optional<Corner> bounds_corner(std::string_view piece) {
    constexpr std::string_view marker = "bounds=[";
    const std::size_t at = piece.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = piece.substr(at + marker.size());
    // Only the first bracket pair is read: "bounds=[100,200][900,1500]" leaves "100,200", so left
    // is 100 and top is 200.
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view pair = rest.substr(0, close);
    const std::size_t comma = pair.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto left = common::parse_i32(pair.substr(0, comma));
    const auto top = common::parse_i32(pair.substr(comma + 1));
    if (!left || !top)
        return std::nullopt;
    return Corner{*left, *top};
}

// 1.0 without the marker; none when the number after it does not read.
std::optional<double> window_scale(std::string_view piece) {
    constexpr std::string_view marker = "mWindowingScale=";
    const std::size_t at = piece.find(marker);
    if (at == std::string_view::npos)
        return 1.0;
    const std::string_view rest = piece.substr(at + marker.size());
    std::size_t length = 0;
    // A sign or an exponent is not part of the run: "0.5e3" reads as 0.5, and "-1" leaves an empty
    // run, which is refused below.
    while (length < rest.size() && (is_ascii_digit(rest[length]) || rest[length] == '.'))
        ++length;
    const std::string_view run = rest.substr(0, length);
    double value = 0;
    const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    // The whole run must be used up. For "0.5.1" the conversion stops at the second dot, so the
    // end differs and the scale is refused rather than read as 0.5.
    if (run.empty() || error != std::errc() || end != run.data() + run.size())
        return std::nullopt;
    return value;
}

// The package of the first visible task line; none when there is no such line or its package is
// not plain (later lines are not tried then).
std::optional<std::string> visible_task_package(std::string_view piece) {
    constexpr std::string_view activity_marker = "topActivity=ComponentInfo{";
    for (std::string_view line : common::split_lines(piece)) {
        const std::size_t first = line.find_first_not_of(" \t");
        // A blank line has no first character, and substr would throw on npos, so it becomes an
        // empty view that fails the prefix test.
        const std::string_view trimmed =
            first == std::string_view::npos ? std::string_view() : line.substr(first);
        const std::size_t activity = line.find(activity_marker);
        // The three conditions must hold on one line. The indent is ignored only for the prefix;
        // the other two markers are searched in the full line.
        if (!trimmed.starts_with("taskId=") ||
            line.find(" visible=true") == std::string_view::npos ||
            activity == std::string_view::npos)
            continue;
        const std::string_view component = line.substr(activity + activity_marker.size());
        const std::size_t slash = component.find('/');
        // A slash at 0 would mean an empty package name, which the character loop below would let
        // through.
        if (slash == std::string_view::npos || slash == 0)
            return std::nullopt;
        const std::string_view package = component.substr(0, slash);
        for (const char c : package)
            if (!is_plain_package_char(c))
                return std::nullopt;
        return std::string(package);
    }
    return std::nullopt;
}

}  // namespace

BrowserTask popup_task_for_density(const FreeformTask& task, std::optional<double> density) {
    BrowserTask popup{task.package, task.root_task, std::nullopt};
    if (!density)
        return popup;
    // Device output may put the corner anywhere in i32, so the sums are taken in 64 bits and
    // clamped rather than left to overflow.
    const auto saturating_add = [](std::int32_t base, std::int32_t offset) {
        const std::int64_t sum = std::int64_t{base} + offset;
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
    };
    // With density 2.0, scale 0.5 and the corner at (100, 200), dx is 80 and dy is 20, so the
    // point is (180, 220).
    const std::int32_t dx = common::round_to_pixel(80.0 * *density * task.scale);
    const std::int32_t dy = common::round_to_pixel(20.0 * *density * task.scale);
    popup.maximize = std::pair{saturating_add(task.left, dx), saturating_add(task.top, dy)};
    return popup;
}

json::Value browser_task_json(const BrowserTask& task) {
    json::Value out = json::Value::object();
    out["package"] = task.package;
    out["root_task"] = task.root_task;
    if (task.maximize)
        out["maximize"] = json::Value::array({task.maximize->first, task.maximize->second});
    else
        out["maximize"] = nullptr;
    return out;
}

// Returns a copy, so the result stays valid after the vector is gone. When a package has several
// tasks, the one listed first wins.
std::optional<FreeformTask> find_task_for_package(const std::vector<FreeformTask>& tasks,
                                                  std::string_view package) {
    for (const auto& task : tasks)
        if (task.package == package)
            return task;
    return std::nullopt;
}

std::vector<FreeformTask> parse_freeform_tasks(std::string_view listing) {
    std::vector<FreeformTask> tasks;
    std::size_t start = 0;
    while (true) {
        // The first pass covers the text before the first marker. It is empty when the listing
        // starts with the marker, and root_task_id then gives none.
        const std::size_t next = listing.find(root_marker, start);
        const std::string_view piece = listing.substr(
            start, next == std::string_view::npos ? std::string_view::npos : next - start);
        const auto root = root_task_id(piece);
        if (root && piece.find("mWindowingMode=freeform") != std::string_view::npos) {
            const auto corner = bounds_corner(piece);
            const auto scale = window_scale(piece);
            const auto package = visible_task_package(piece);
            // Both limits are included. The lower one also keeps out a scale of 0, which would put
            // the maximize point on the window's corner.
            if (package && corner && scale && *scale >= 0.1 && *scale <= 1.0)
                tasks.push_back(FreeformTask{*package, *scale, *root, corner->left, corner->top});
        }
        // Tested only after the piece is handled, since the last piece runs to the end of the
        // listing with no marker behind it.
        if (next == std::string_view::npos)
            break;
        // Skipping the marker makes the next piece begin at the id digits, as root_task_id needs,
        // and keeps find from returning the same marker again.
        start = next + root_marker.size();
    }
    return tasks;
}

}  // namespace corvane::adb
