#pragma once
// The record of a UI snapshot's nodes, shared by the hierarchy reader and the code that reads the
// nodes.

#include <optional>
#include <string>

#include "common/geometry.hpp"

namespace corvane::adb {

// One node element of a UI hierarchy snapshot.
struct UiNode {
    std::string text;
    std::string content_desc;
    std::string class_name;
    std::optional<common::Bounds> bounds;
    bool enabled = true;
    bool clickable = false;
    bool web = false;  // a WebView, or inside one

    bool operator==(const UiNode&) const = default;
};

}  // namespace corvane::adb
