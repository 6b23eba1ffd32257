/*
 * Runs redaction over short texts and a JSON tree and compares the results with hand-written ones,
 * in which e-mail addresses become [email], IPv4 addresses [ip] and listed device serials
 * [device]. Serials come from the rules passed with each call, while addresses are found even with
 * empty rules.
 */
#include "support_reports/identifiers.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::support_reports {
namespace {

TEST(RedactIdentifiers, Table) {
    const IdentifierRules none{};
    const IdentifierRules serial{{"R58M123ABC", "abc"}};
    struct Case {
        const IdentifierRules* rules;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {&none, "ana@example.com wrote", "[email] wrote"},
        {&none, "a.b@x-y.example.org.", "[email]."},
        {&none, "user@localhost", "user@localhost"},
        {&none, "connect 192.168.1.20:5555", "connect [ip]"},
        {&none, "10.0.0.1", "[ip]"},
        {&none, "(10.0.0.1).", "([ip])."},
        {&none, "300.1.1.1", "300.1.1.1"},
        {&none, "1.31.0+0", "1.31.0+0"},
        {&none, "version 1.2.3.4.5", "version 1.2.3.4.5"},
        {&serial, "device R58M123ABC, again R58M123ABC:x", "device [device], again [device]:x"},
        {&serial, "abc stays, a short serial is no rule", "abc stays, a short serial is no rule"},
        {&serial, "serial before address: R58M123ABC@10.0.0.1",
         "serial before address: [device]@[ip]"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(redact_identifiers(row.input, *row.rules), row.expected) << row.input;
}

// An unbroken run of address characters is tried once as a local part, not from each of them.
TEST(RedactIdentifiers, LongRunsOfAddressCharactersAreReadInOnePass) {
    const std::string run(65536, 'p');
    EXPECT_EQ(redact_identifiers(run + " ana@example.com", {}), run + " [email]");
    // The whole run is the local part here, so none of it is left beside the marker.
    EXPECT_EQ(redact_identifiers(run + "@example.com", {}), "[email]");
    EXPECT_EQ(redact_identifiers(run, {}), run);
}

TEST(RedactIdentifiersJson, StringsAtAnyDepthKeysUnchanged) {
    json::Value value =
        json::Value::parse(R"({"10.0.0.1":["a@b.example", {"k":"R58M123ABC"}], "n": 5, "s": "x"})");
    redact_identifiers_json(value, IdentifierRules{{"R58M123ABC"}});
    EXPECT_EQ(value, json::Value::parse(
                         R"({"10.0.0.1":["[email]", {"k":"[device]"}], "n": 5, "s": "x"})"));
}

}  // namespace
}  // namespace corvane::support_reports
