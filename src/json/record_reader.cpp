/*
 * Fills a C++ object from JSON, guided by shape descriptions and writing through untyped target
 * pointers. There are two modes: the value functions walk a parsed Value, while the text functions
 * pull from a Tokenizer and judge scalars with the same read_leaf. Records, lists and maps recurse
 * through the read_shape functions of their mode. Failures come back as messages, and text mode
 * passes the ones made here through message_at_last or message_at_next. The first error ends the
 * read and what was stored before it stays, so the target may be used only after success.
 */
#include "json/record_reader.hpp"

#include <limits>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "json/text_forms.hpp"

namespace corvane::json {
namespace {

using common::fail;
using common::Result;

std::string_view type_word(FieldKind kind) {
    switch (kind) {
        case FieldKind::i32:
            return "i32";
        case FieldKind::i64:
            return "i64";
        case FieldKind::u16:
            return "u16";
        case FieldKind::u32:
            return "u32";
        case FieldKind::u64:
            return "u64";
        case FieldKind::f64:
            return "f64";
        case FieldKind::boolean:
            return "a boolean";
        case FieldKind::text:
            return "a string";
        case FieldKind::list:
            return "a sequence";
        case FieldKind::map:
            return "a map";
        case FieldKind::unit_enum:
            // Both forms are named because read_leaf accepts an enumeration as a plain name or as
            // a map with the name as its single key.
            return "string or map";
        // A record gets its wording from expected_struct and a custom kind reports through its own
        // reader, so neither depends on the general text below.
        case FieldKind::record:
        case FieldKind::custom:
            break;
    }
    return "a value";
}

// For a value of the wrong kind, while invalid_value is for a number out of range. A true where an
// i32 belongs gives: invalid type: boolean `true`, expected i32.
std::string invalid_type(const Value& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::string expected_struct(const RecordShape& record) {
    return fmt::format("struct {}", record.name);
}

// The wording follows the number of variants. An unknown x against a and b ends in "expected `a`
// or `b`"; against a, b and c it ends in "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, const std::vector<std::string>& variants) {
    std::string expected;
    if (variants.empty()) {
        expected = "no variants";
    } else if (variants.size() == 1) {
        expected = fmt::format("`{}`", variants[0]);
    } else if (variants.size() == 2) {
        expected = fmt::format("`{}` or `{}`", variants[0], variants[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (i > 0)
                expected += ", ";
            expected += fmt::format("`{}`", variants[i]);
        }
    }
    return fmt::format("unknown variant `{}`, expected {}", name, expected);
}

// The position in shape.variants is what gets stored, so the order of that list must agree with
// what shape.store makes of the number. Names are compared exactly, case included.
Result<std::uint64_t> variant_index(std::string_view name, const Shape& shape) {
    for (std::size_t i = 0; i < shape.variants.size(); ++i) {
        if (shape.variants[i] == name)
            return i;
    }
    return fail(unknown_variant(name, shape.variants));
}

// The integer range of each integer kind, as signed bounds over the full u64 range.
struct IntegerRange {
    // The two bounds differ in type because no single 64-bit integer type holds both the i64
    // minimum and the u64 maximum.
    std::int64_t min;
    std::uint64_t max;
};

IntegerRange integer_range(FieldKind kind) {
    switch (kind) {
        case FieldKind::i32:
            return {std::numeric_limits<std::int32_t>::min(),
                    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())};
        case FieldKind::i64:
            return {std::numeric_limits<std::int64_t>::min(),
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())};
        case FieldKind::u16:
            return {0, std::numeric_limits<std::uint16_t>::max()};
        case FieldKind::u32:
            return {0, std::numeric_limits<std::uint32_t>::max()};
        // Only u64 arrives here, as read_leaf asks for a range only after is_integer_kind has said
        // yes.
        default:
            return {0, std::numeric_limits<std::uint64_t>::max()};
    }
}

bool is_integer_kind(FieldKind kind) {
    return kind == FieldKind::i32 || kind == FieldKind::i64 || kind == FieldKind::u16 ||
           kind == FieldKind::u32 || kind == FieldKind::u64;
}

// A scalar, enumeration or custom value from a parsed value (lists, maps and records are walked by
// their callers in each mode).
Result<void> read_leaf(const Shape& shape, const Value& value, void* target) {
    const FieldKind kind = shape.kind;
    if (is_integer_kind(kind)) {
        // The parsed kind counts and not whether the number is whole, so 3.0 is refused for an
        // integer field just like 3.5.
        if (value.is_number_float()) {
            return fail(fmt::format("invalid type: floating point `{}`, expected {}",
                                    double_text(value.get<double>()), type_word(kind)));
        }
        if (!value.is_number())
            return fail(invalid_type(value, type_word(kind)));
        const IntegerRange range = integer_range(kind);
        // This split relies on as_unsigned giving nothing for a negative number. For a u16, 70000
        // is then caught here against the max of 65535, while -1 goes on to the signed part and
        // fails against the min of 0.
        if (const auto u = as_unsigned(value)) {
            if (*u > range.max)
                return fail(invalid_value(value, type_word(kind)));
            shape.store(target, Scalar(*u));
            return {};
        }
        const auto s = value.get<std::int64_t>();
        // A negative number is below each max, so only min is checked. For i64, min is the
        // smallest value the type holds, so this refuses nothing.
        if (s < range.min) {
            return fail(invalid_value(value, type_word(kind)));
        }
        shape.store(target, Scalar(s));
        return {};
    }
    switch (kind) {
        case FieldKind::boolean:
            if (!value.is_boolean())
                return fail(invalid_type(value, type_word(kind)));
            shape.store(target, Scalar(value.get<bool>()));
            return {};
        case FieldKind::f64:
            // Integers are accepted as well, so 3 is stored as 3.0; a large integer beyond 2^53
            // may be rounded to the nearest double.
            if (!value.is_number())
                return fail(invalid_type(value, type_word(kind)));
            shape.store(target, Scalar(value.get<double>()));
            return {};
        case FieldKind::text:
            if (!value.is_string())
                return fail(invalid_type(value, type_word(kind)));
            shape.store(target, Scalar(value.get<std::string>()));
            return {};
        case FieldKind::unit_enum: {
            if (value.is_string()) {
                auto index = variant_index(value.get_ref<const std::string&>(), shape);
                if (!index)
                    return fail(std::move(index).error());
                shape.store(target, Scalar(*index));
                return {};
            }
            if (value.is_object()) {
                // The map form is one variant name with null as its value. The size is checked
                // before begin() is used, because an empty map has no entry to read.
                if (value.size() != 1) {
                    return fail("invalid value: map, expected map with a single key");
                }
                const auto entry = value.items().begin();
                auto index = variant_index(entry.key(), shape);
                if (!index)
                    return fail(std::move(index).error());
                if (!entry.value().is_null())
                    return fail(invalid_type(entry.value(), "unit"));
                shape.store(target, Scalar(*index));
                return {};
            }
            return fail(invalid_type(value, type_word(kind)));
        }
        case FieldKind::custom:
            return shape.custom.from_value(value, target);
        default:
            return fail(invalid_type(value, type_word(kind)));
    }
}

// An optional is settled before the kind is looked at: null resets it, and any other value is read
// by the inner shape into the storage that shape.emplace returns. emplace runs before the inner
// read, so the optional has already been touched when that read fails.
Result<void> read_shape_from_value(const Shape& shape, const Value& value, void* target) {
    if (shape.is_optional) {
        if (value.is_null()) {
            shape.reset(target);
            return {};
        }
        return read_shape_from_value(*shape.inner, value, shape.emplace(target));
    }
    switch (shape.kind) {
        case FieldKind::record:
            return read_record_from_value(*shape.record, value, target);
        case FieldKind::list:
            if (!value.is_array())
                return fail(invalid_type(value, type_word(shape.kind)));
            // Clearing first makes a read replace the earlier elements. A shape without a clear
            // hook gets its new elements on top of whatever the target holds.
            if (shape.clear)
                shape.clear(target);
            for (const auto& element : value.get_ref<const Value::array_t&>()) {
                // append supplies the slot and the read then fills it, so a failing element
                // already has its slot in the list when the error returns.
                if (auto read = read_shape_from_value(*shape.inner, element, shape.append(target));
                    !read) {
                    return read;
                }
            }
            return {};
        case FieldKind::map:
            if (!value.is_object())
                return fail(invalid_type(value, type_word(shape.kind)));
            if (shape.clear)
                shape.clear(target);
            for (const auto& [key, element] : value.get_ref<const Value::object_t&>()) {
                if (auto read = read_shape_from_value(*shape.inner, element,
                                                      shape.slot(target, std::string(key)));
                    !read) {
                    return read;
                }
            }
            return {};
        default:
            return read_leaf(shape, value, target);
    }
}

// position is the index of the field that could not be filled, which need not be the array's
// length. With one element, a defaulted second field and a required third one, the message says
// invalid length 2.
std::string length_message(std::size_t position, const RecordShape& record) {
    return fmt::format("invalid length {}, expected struct {} with {} element{}", position,
                       record.name, record.fields.size(), record.fields.size() == 1 ? "" : "s");
}

std::string fewer_message(std::size_t length) {
    return fmt::format("invalid length {}, expected fewer elements in array", length);
}

// Settles the fields an object did not name: defaulted ones take their default, optional ones
// become absent, and the first other one (in declared order) is missing.
Result<void> settle_unmet(const RecordShape& record, const std::vector<bool>& met, void* target) {
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        // met runs parallel to record.fields, one entry per field in the same order.
        if (met[i])
            continue;
        const FieldSpec& field = record.fields[i];
        void* storage = field.member(target);
        // The default is looked at before the optional case, so a field that is both takes its
        // default and is not reset to absent.
        if (field.defaulted) {
            field.set_default(storage);
        } else if (field.optional()) {
            field.shape->reset(storage);
        } else {
            return fail(fmt::format("missing field `{}`", field.key));
        }
    }
    return {};
}

// On a miss, index is left at the number of fields, one past the end of met, so callers must test
// the returned pointer before they use index.
const FieldSpec* find_field(const RecordShape& record, std::string_view key, std::size_t& index) {
    for (index = 0; index < record.fields.size(); ++index) {
        if (record.fields[index].key == key)
            return &record.fields[index];
    }
    return nullptr;
}

// Text mode ----------------------------------------------------------------------------------

Result<void> read_shape_from_text(const Shape& shape, Tokenizer& text, int depth, void* target);

// A value of the wrong kind: read whole, then described at its last byte.
std::string wrong_value_at_end(Tokenizer& text, int depth,
                               const std::function<std::string(const Value&)>& message) {
    auto value = text.read_value(depth);
    // A syntax error inside the value takes precedence over the complaint about its kind.
    if (!value)
        return std::move(value).error();
    return text.message_at_last(message(*value));
}

Result<void> read_list_from_text(const Shape& shape, Tokenizer& text, int depth, void* target) {
    // The caller has only peeked at the opening bracket, so enter has to run before an element is
    // asked for.
    if (auto entered = text.enter(depth); !entered)
        return entered;
    if (shape.clear)
        shape.clear(target);
    // The loop has no condition of its own: it ends when next_element reports no more elements or
    // when something fails. first is true for the opening call alone.
    for (bool first = true;; first = false) {
        auto more = text.next_element(first);
        if (!more)
            return fail(std::move(more).error());
        if (!*more)
            return {};
        if (auto read = read_shape_from_text(*shape.inner, text, depth, shape.append(target));
            !read) {
            return read;
        }
    }
}

Result<void> read_map_from_text(const Shape& shape, Tokenizer& text, int depth, void* target) {
    if (auto entered = text.enter(depth); !entered)
        return entered;
    if (shape.clear)
        shape.clear(target);
    for (bool first = true;; first = false) {
        auto more = text.next_member(first);
        if (!more)
            return fail(std::move(more).error());
        if (!*more)
            return {};
        // The tokenizer only moves forward, so the key, the colon and the value must be taken in
        // this order.
        auto key = text.read_string();
        if (!key)
            return fail(std::move(key).error());
        if (auto colon = text.take_colon(); !colon)
            return colon;
        // A repeated key is not refused as it is for a record; slot is simply asked for the same
        // key again.
        if (auto read = read_shape_from_text(*shape.inner, text, depth,
                                             shape.slot(target, std::move(*key)));
            !read) {
            return read;
        }
    }
}

Result<void> read_shape_from_text(const Shape& shape, Tokenizer& text, int depth, void* target) {
    const auto next = text.peek();
    if (!next)
        return fail(text.message_at_last("EOF while parsing a value"));
    if (shape.is_optional) {
        // In JSON only null begins with n, so one byte tells absent from present. read_value still
        // checks the whole word, so a cut-off nul fails there.
        if (*next == 'n') {
            auto value = text.read_value(depth);
            if (!value)
                return fail(std::move(value).error());
            shape.reset(target);
            return {};
        }
        return read_shape_from_text(*shape.inner, text, depth, shape.emplace(target));
    }
    switch (shape.kind) {
        case FieldKind::record:
            return read_record_from_text(*shape.record, text, depth, target);
        case FieldKind::list:
            if (*next == '[')
                return read_list_from_text(shape, text, depth, target);
            return fail(wrong_value_at_end(text, depth, [&](const Value& value) {
                return invalid_type(value, type_word(shape.kind));
            }));
        case FieldKind::map:
            if (*next == '{')
                return read_map_from_text(shape, text, depth, target);
            return fail(wrong_value_at_end(text, depth, [&](const Value& value) {
                return invalid_type(value, type_word(shape.kind));
            }));
        // A custom reader works on the tokenizer directly and must consume exactly its own value,
        // or the enclosing list or record loses its place.
        case FieldKind::custom:
            return shape.custom.from_text(text, depth, target);
        default: {
            // Scalars and enumerations: the value is small (or of the wrong kind), so it is read
            // whole and judged by the value-mode rules.
            auto value = text.read_value(depth);
            if (!value)
                return fail(std::move(value).error());
            // read_leaf knows nothing of the text it came from, so its bare message goes through
            // message_at_last here.
            if (auto read = read_leaf(shape, *value, target); !read) {
                return fail(text.message_at_last(read.error()));
            }
            return {};
        }
    }
}

}  // namespace

// Supplies the "found" half of the type and range messages. Scalars show their content, while
// arrays and objects give only their kind, so what they hold is not printed.
std::string describe_found(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned: {
            std::string number;
            append_number_text(number, value);
            return fmt::format("integer `{}`", number);
        }
        case Value::value_t::number_float:
            return fmt::format("floating point `{}`", double_text(value.get<double>()));
        case Value::value_t::string:
            return "string " + common::debug_quote(value.get_ref<const std::string&>());
        case Value::value_t::array:
            return "sequence";
        case Value::value_t::object:
            return "map";
        case Value::value_t::binary:
        case Value::value_t::discarded:
            break;
    }
    return "null";
}

// Opens read_shape_from_value to callers outside, since the unnamed namespace hides it.
Result<void> read_one_from_value(const Shape& shape, const Value& value, void* target) {
    return read_shape_from_value(shape, value, target);
}

// Accepts a record as an object matched by key or as an array matched by position in declared
// order. No check for duplicates is needed, as a parsed object holds each key once.
Result<void> read_record_from_value(const RecordShape& record, const Value& value, void* target) {
    if (value.is_object()) {
        std::vector<bool> met(record.fields.size(), false);
        // Members come in the object's own order, not the declared one, so with two bad fields
        // that order decides which error is reported.
        for (const auto& [key, element] : value.get_ref<const Value::object_t&>()) {
            std::size_t index = 0;
            const FieldSpec* field = find_field(record, key, index);
            if (field == nullptr)
                continue;  // unknown keys are skipped whole
            met[index] = true;
            if (auto read = read_shape_from_value(*field->shape, element, field->member(target));
                !read) {
                return read;
            }
        }
        return settle_unmet(record, met, target);
    }
    if (value.is_array()) {
        const auto& elements = value.get_ref<const Value::array_t&>();
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const FieldSpec& field = record.fields[i];
            void* storage = field.member(target);
            if (i < elements.size()) {
                if (auto read = read_shape_from_value(*field.shape, elements[i], storage); !read) {
                    return read;
                }
            } else if (field.defaulted) {
                field.set_default(storage);
            } else {
                // An optional field without a default ends here too: the array form has to reach
                // it, while the object form may leave it out.
                return fail(length_message(i, record));
            }
        }
        // Excess length is judged after the fields, so a bad field is reported first. Five
        // elements for three fields give: invalid length 5, expected fewer elements in array.
        if (elements.size() > record.fields.size())
            return fail(fewer_message(elements.size()));
        return {};
    }
    return fail(invalid_type(value, expected_struct(record)));
}

// Takes the same two forms as read_record_from_value, but straight from the tokenizer, so members
// are handled in the order they stand in the text and an error in an early one hides those after
// it.
Result<void> read_record_from_text(const RecordShape& record, Tokenizer& text, int depth,
                                   void* target) {
    const auto next = text.peek();
    if (!next)
        return fail(text.message_at_last("EOF while parsing a value"));
    if (*next == '{') {
        if (auto entered = text.enter(depth); !entered)
            return entered;
        std::vector<bool> met(record.fields.size(), false);
        for (bool first = true;; first = false) {
            auto more = text.next_member(first);
            if (!more)
                return fail(std::move(more).error());
            if (!*more)
                break;
            auto key = text.read_string();
            if (!key)
                return fail(std::move(key).error());
            std::size_t index = 0;
            const FieldSpec* field = find_field(record, *key, index);
            // This comes before the colon and the value are read, so a repeated field fails
            // whatever follows its key. Repeated unknown keys pass, as they have no entry in met.
            if (field != nullptr && met[index]) {
                return fail(text.message_at_last(fmt::format("duplicate field `{}`", *key)));
            }
            if (auto colon = text.take_colon(); !colon)
                return colon;
            if (field == nullptr) {
                // Unknown keys are skipped whole, but must be well-formed.
                if (auto skipped = text.skip_value(depth); !skipped)
                    return skipped;
                continue;
            }
            met[index] = true;
            if (auto read = read_shape_from_text(*field->shape, text, depth, field->member(target));
                !read) {
                return read;
            }
        }
        // Which fields are missing is known only once next_member has reported the end of the
        // object.
        if (auto settled = settle_unmet(record, met, target); !settled) {
            return fail(text.message_at_last(settled.error()));
        }
        return {};
    }
    if (*next == '[') {
        if (auto entered = text.enter(depth); !entered)
            return entered;
        // open holds until next_element reports the end of the array. After that it must not be
        // asked again, so the remaining fields skip the call and go straight to their default or
        // to the length error.
        bool open = true;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const FieldSpec& field = record.fields[i];
            void* storage = field.member(target);
            if (open) {
                auto more = text.next_element(i == 0);
                if (!more)
                    return fail(std::move(more).error());
                open = *more;
            }
            if (open) {
                if (auto read = read_shape_from_text(*field.shape, text, depth, storage); !read) {
                    return read;
                }
            } else if (field.defaulted) {
                field.set_default(storage);
            } else {
                return fail(text.message_at_last(length_message(i, record)));
            }
        }
        if (open) {
            // The fields are all read but the end of the array has not been seen, so one more call
            // has to find it. Its argument is true only for a record without fields, where this is
            // the first call.
            auto more = text.next_element(record.fields.empty());
            if (!more)
                return fail(std::move(more).error());
            // With [1,2,3] for a record of two integer fields, the third element is found here and
            // refused; value mode reports the same input as invalid length 3.
            if (*more)
                return fail(text.message_at_next("trailing characters"));
        }
        return {};
    }
    return fail(wrong_value_at_end(text, depth, [&](const Value& value) {
        return invalid_type(value, expected_struct(record));
    }));
}

// The target is already filled when expect_end fails on something after the record, so callers
// must go by the result and not by the target.
Result<void> read_whole_text(const RecordShape& record, std::string_view text, void* target) {
    Tokenizer tokenizer(text);
    if (auto read = read_record_from_text(record, tokenizer, 0, target); !read)
        return read;
    return tokenizer.expect_end();
}

}  // namespace corvane::json
