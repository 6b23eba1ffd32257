/*
 * Feeds small YAML documents to log_level_from_config and compares the level it returns. A
 * readable name counts whatever its case, surrounding spaces or tag; an absent key, an unknown
 * name, a number or a nested value gives info.
 */
#include "lib/log_level.hpp"

#include <gtest/gtest.h>

namespace corvane::lib {
namespace {

using common::LogLevel;

TEST(LogLevelFromConfig, TextValuesThroughTheOneParser) {
    const struct {
        const char* yaml;
        LogLevel expected;
    } cases[] = {
        {"log_level: \" warning \"", LogLevel::warn},
        {"log_level: info", LogLevel::info},
        {"log_level: Trace", LogLevel::trace},
        {"log_level: off", LogLevel::off},  // text under the core schema, not a boolean
        {"log_level: ERROR", LogLevel::error},
        {"log_level: debug", LogLevel::debug},
        {"log_level: 3", LogLevel::info},
        {"log_level: verbose", LogLevel::info},
        {"log_level: \"\"", LogLevel::info},
        {"log_level: \"   \"", LogLevel::info},
        {"log_level: !!str error", LogLevel::error},
        {"log_level: !custom debug", LogLevel::debug},
        {"log_level: [warn]", LogLevel::info},
        {"log_level: {level: warn}", LogLevel::info},
        {"log_level:", LogLevel::info},
        {"log_level: true", LogLevel::info},
        {"other: warn", LogLevel::info},
        {"- log_level: warn", LogLevel::info},  // a list, not a mapping
        {"nested:\n  log_level: warn", LogLevel::info},
    };
    // The YAML text is streamed into the failure message, since the loop would otherwise not show
    // which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(log_level_from_config(YAML::Load(c.yaml)), c.expected) << c.yaml;
}

TEST(LogLevelFromConfig, NullDocumentIsInfo) {
    // A default ConfigMap and an undefined node are separate inputs here: neither comes from
    // parsed text, and both must give info, not throw.
    EXPECT_EQ(log_level_from_config(resources::ConfigMap()), LogLevel::info);
    EXPECT_EQ(log_level_from_config(YAML::Node(YAML::NodeType::Undefined)), LogLevel::info);
}

}  // namespace
}  // namespace corvane::lib
