/*
 * Checks how day entries in a reply are matched against the batch of days that was sent, using a
 * two-day batch of 1 and 2 December 2026. JSON literals go through parse, and the resulting arrays
 * or elements are handed to the filter and the readers together with kBatch. An entry that is
 * malformed or names a day outside the batch is dropped without failing the rest. The last test
 * covers joining both kinds of day into one list.
 */
#include "health/upload_days.hpp"

#include <gtest/gtest.h>

namespace corvane::health {
namespace {

using namespace std::chrono;

const common::Day kFirst{year{2026}, month{12}, day{1}};
const common::Day kSecond{year{2026}, month{12}, day{2}};
const std::vector<common::Day> kBatch{kFirst, kSecond};

json::Value parse(const char* text) {
    return json::parse_json_value(text).value();
}

TEST(UploadDays, AcceptedDaysOfTheBatch) {
    // Both well-formed copies count, and so does the unpadded "2026-12-1", which makes three times
    // kFirst; 30 November is a valid day but not in the batch.
    const json::Value accepted =
        parse(R"(["2026-12-01","garbage",5,"2026-12-01","2026-11-30","2026-12-1","01/12/2026"])");
    EXPECT_EQ(filter_known_health_days(accepted.get_ref<const json::Value::array_t&>(), kBatch),
              (std::vector<common::Day>{kFirst, kFirst, kFirst}));
}

TEST(UploadDays, RejectedEntries) {
    struct Case {
        const char* element;
        std::optional<RejectedHealthDay> entry;
    } cases[] = {
        {R"j({"day":"2026-12-02","field":"device.kind (bad)"})j",
         RejectedHealthDay{kSecond, "device.kindbad"}},
        {R"({"day":"2026-12-02"})", RejectedHealthDay{kSecond, ""}},
        {R"({"day":"2026-12-02","field":7})", RejectedHealthDay{kSecond, ""}},
        {R"({"day":"2026-12-2","field":"a_b.C9"})", RejectedHealthDay{kSecond, "a_b.C9"}},
        {R"({"day":"2026-11-30","field":"x"})", std::nullopt},
        {R"({"field":"x"})", std::nullopt},
        {R"({"day":5})", std::nullopt},
        {R"("2026-12-02")", std::nullopt},
        {R"(["2026-12-02"])", std::nullopt},
    };
    // A usable day is enough for an entry: a missing or non-string field becomes empty text, and
    // spaces and brackets are removed from a field.
    for (const auto& c : cases)
        EXPECT_EQ(read_rejected_health_day(parse(c.element), kBatch), c.entry) << c.element;

    const std::string sixty(60, 'f');
    json::Value long_field = json::Value::object();
    long_field["day"] = "2026-12-01";
    long_field["field"] = sixty;
    // The field is cut at 48 characters, so 60 become 48.
    EXPECT_EQ(read_rejected_health_day(long_field, kBatch),
              (RejectedHealthDay{kFirst, std::string(48, 'f')}));

    const json::Value rejected =
        parse(R"([{"day":"2026-12-02","field":"a"},"x",{"day":"2026-12-01"}])");
    EXPECT_EQ(collect_rejected_health_days(rejected.get_ref<const json::Value::array_t&>(), kBatch),
              (std::vector<RejectedHealthDay>{{kSecond, "a"}, {kFirst, ""}}));
}

TEST(UploadDays, SentDaysAreTheAcceptedThenTheRejected) {
    EXPECT_EQ(sent_health_days({kFirst}, {{kSecond, "x"}}),
              (std::vector<common::Day>{kFirst, kSecond}));
    EXPECT_TRUE(sent_health_days({}, {}).empty());
}

}  // namespace
}  // namespace corvane::health
