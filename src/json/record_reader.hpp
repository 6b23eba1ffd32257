#pragma once
// The one record reader of the project. A record is described once (its type name and its fields in
// declared order, each with key, kind, whether it is optional and whether it is defaulted) and read
// either from a parsed value or straight from text with the same rules and error texts. A failed
// reading gives no partial record. Records with special rules (tagged enums, tuples) plug in
// through custom_field, one reader per mode.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "json/tokenizer.hpp"
#include "json/value.hpp"

namespace corvane::json {

enum class FieldKind {
    boolean,
    i32,
    i64,
    u16,
    u32,
    u64,
    f64,
    text,
    unit_enum,
    record,
    list,
    map,
    custom,
};

// A scalar handed to a field's storage: booleans, integers (unsigned when non-negative), doubles,
// texts, and a unit enumeration's variant index as an unsigned integer.
using Scalar = std::variant<bool, std::uint64_t, std::int64_t, double, std::string>;

struct RecordShape;

// Readers of one field for each mode, writing into the field's storage. The text reader starts at
// the field's value (white space before it allowed) and must take exactly that value; depth is the
// number of arrays and objects open around it. Text-mode failures carry the position suffix.
struct CustomReader {
    std::function<common::Result<void>(const Value& value, void* target)> from_value;
    std::function<common::Result<void>(Tokenizer& text, int depth, void* target)> from_text;
};

// How a value of one C++ type is read: its kind and the operations on its storage (a void* to an
// object of that type). Made by shape_of<T>() and the descriptors below, never by hand.
struct Shape {
    FieldKind kind = FieldKind::boolean;
    bool is_optional = false;           // null reads as absent; inner is the held type
    std::vector<std::string> variants;  // unit_enum, in declared order
    std::shared_ptr<const RecordShape> record;
    std::shared_ptr<const Shape> inner;  // list and map elements, the optional's value
    CustomReader custom;

    void (*store)(void* target, Scalar&& value) = nullptr;
    void* (*append)(void* target) = nullptr;                   // list: a new last element
    void* (*slot)(void* target, std::string&& key) = nullptr;  // map: a fresh value under key
    void* (*emplace)(void* target) = nullptr;                  // optional: a fresh held value
    void (*clear)(void* target) = nullptr;  // list, map: emptied before reading (when given)
    void (*reset)(void* target) = nullptr;  // optional: absent
};

// One field of a record descriptor.
struct FieldSpec {
    std::string key;
    std::shared_ptr<const Shape> shape;
    bool defaulted = false;
    std::function<void*(void* record)> member;
    std::function<void(void* field)> set_default;

    bool optional() const { return shape->is_optional; }
    FieldKind kind() const { return shape->is_optional ? shape->inner->kind : shape->kind; }
};

// A record's type name (as messages show it: "struct {name}") and its fields in declared order.
struct RecordShape {
    std::string name;
    std::vector<FieldSpec> fields;
};

// The shape of values of type T, for use inside field(), list_of() and friends.
template <class T>
struct ShapeOf {
    std::shared_ptr<const Shape> shape;
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::true_type {};

template <class T>
struct is_text_map : std::false_type {};
template <class T>
struct is_text_map<std::map<std::string, T>> : std::true_type {};

template <class T>
void store_scalar(void* target, Scalar&& value) {
    T& out = *static_cast<T*>(target);
    if constexpr (std::is_same_v<T, bool>) {
        out = std::get<bool>(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = std::move(std::get<std::string>(value));
    } else if constexpr (std::is_same_v<T, double>) {
        out = std::get<double>(value);
    } else if constexpr (std::is_enum_v<T>) {
        out = static_cast<T>(std::get<std::uint64_t>(value));
    } else {
        static_assert(std::is_integral_v<T>);
        if (const auto* u = std::get_if<std::uint64_t>(&value)) {
            out = static_cast<T>(*u);
        } else {
            out = static_cast<T>(std::get<std::int64_t>(value));
        }
    }
}

template <class T>
std::shared_ptr<Shape> scalar_shape(FieldKind kind) {
    auto shape = std::make_shared<Shape>();
    shape->kind = kind;
    shape->store = &store_scalar<T>;
    return shape;
}

template <class Element>
ShapeOf<std::vector<Element>> make_list_shape(ShapeOf<Element> element) {
    auto shape = std::make_shared<Shape>();
    shape->kind = FieldKind::list;
    shape->inner = std::move(element.shape);
    shape->append = [](void* target) -> void* {
        return &static_cast<std::vector<Element>*>(target)->emplace_back();
    };
    // A read list replaces the field's default instead of adding to it.
    shape->clear = [](void* target) { static_cast<std::vector<Element>*>(target)->clear(); };
    return {std::move(shape)};
}

template <class Element>
ShapeOf<std::map<std::string, Element>> make_map_shape(ShapeOf<Element> element) {
    auto shape = std::make_shared<Shape>();
    shape->kind = FieldKind::map;
    shape->inner = std::move(element.shape);
    shape->slot = [](void* target, std::string&& key) -> void* {
        // A key met twice keeps the later value.
        Element& slot = (*static_cast<std::map<std::string, Element>*>(target))[std::move(key)];
        slot = Element{};
        return &slot;
    };
    shape->clear = [](void* target) {
        static_cast<std::map<std::string, Element>*>(target)->clear();
    };
    return {std::move(shape)};
}

template <class Held>
ShapeOf<std::optional<Held>> make_optional_shape(ShapeOf<Held> held) {
    auto shape = std::make_shared<Shape>();
    shape->kind = held.shape->kind;
    shape->is_optional = true;
    shape->inner = std::move(held.shape);
    shape->emplace = [](void* target) -> void* {
        return &static_cast<std::optional<Held>*>(target)->emplace();
    };
    shape->reset = [](void* target) { static_cast<std::optional<Held>*>(target)->reset(); };
    return {std::move(shape)};
}

template <class T>
struct always_false : std::false_type {};

}  // namespace detail

template <class Element>
ShapeOf<std::vector<Element>> list_of(ShapeOf<Element> element) {
    return detail::make_list_shape(std::move(element));
}
template <class Element>
ShapeOf<std::map<std::string, Element>> map_of(ShapeOf<Element> element) {
    return detail::make_map_shape(std::move(element));
}
template <class Held>
ShapeOf<std::optional<Held>> optional_of(ShapeOf<Held> held) {
    return detail::make_optional_shape(std::move(held));
}

// The shape of the primitive types, and of lists, text maps and optionals of them.
template <class T>
ShapeOf<T> shape_of() {
    if constexpr (std::is_same_v<T, bool>) {
        return {detail::scalar_shape<T>(FieldKind::boolean)};
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return {detail::scalar_shape<T>(FieldKind::i32)};
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return {detail::scalar_shape<T>(FieldKind::i64)};
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return {detail::scalar_shape<T>(FieldKind::u16)};
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return {detail::scalar_shape<T>(FieldKind::u32)};
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return {detail::scalar_shape<T>(FieldKind::u64)};
    } else if constexpr (std::is_same_v<T, double>) {
        return {detail::scalar_shape<T>(FieldKind::f64)};
    } else if constexpr (std::is_same_v<T, std::string>) {
        return {detail::scalar_shape<T>(FieldKind::text)};
    } else if constexpr (detail::is_optional<T>::value) {
        return optional_of(shape_of<typename T::value_type>());
    } else if constexpr (detail::is_list<T>::value) {
        return list_of(shape_of<typename T::value_type>());
    } else if constexpr (detail::is_text_map<T>::value) {
        return map_of(shape_of<typename T::mapped_type>());
    } else {
        static_assert(detail::always_false<T>::value,
                      "no built-in shape: pass the descriptor's shape to field()");
    }
}

// A unit enumeration: its variants' snake_case names in declared order; the enumerators must be
// 0, 1, 2, ... in that same order.
template <class E>
class EnumDescriptor {
public:
    static_assert(std::is_enum_v<E>);
    explicit EnumDescriptor(std::vector<std::string> variants) {
        auto shape = detail::scalar_shape<E>(FieldKind::unit_enum);
        shape->variants = std::move(variants);
        shape_ = std::move(shape);
    }

    const std::vector<std::string>& variants() const { return shape_->variants; }
    const std::string& name(E value) const {
        return shape_->variants.at(static_cast<std::size_t>(value));
    }
    ShapeOf<E> shape() const { return {shape_}; }
    operator ShapeOf<E>() const { return shape(); }

private:
    std::shared_ptr<const Shape> shape_;
};

// One field being described; converts to FieldSpec.
template <class R, class T>
class Field {
public:
    Field(std::string key, T R::*member, ShapeOf<T> shape) {
        spec_.key = std::move(key);
        spec_.shape = std::move(shape.shape);
        spec_.member = [member](void* record) -> void* {
            return &(static_cast<R*>(record)->*member);
        };
    }

    // Missing from an object, or from the end of an array, the field takes this value.
    Field&& defaulted(T value) && {
        spec_.defaulted = true;
        spec_.set_default = [value = std::move(value)](void* field) {
            *static_cast<T*>(field) = value;
        };
        return std::move(*this);
    }

    operator FieldSpec() && { return std::move(spec_); }
    operator FieldSpec() const& { return spec_; }

private:
    FieldSpec spec_;
};

template <class R, class T>
Field<R, T> field(std::string key, T R::*member) {
    return Field<R, T>(std::move(key), member, shape_of<T>());
}
template <class R, class T>
Field<R, T> field(std::string key, T R::*member, ShapeOf<T> shape) {
    return Field<R, T>(std::move(key), member, std::move(shape));
}
// An optional field of a described type (an enumeration or a nested record).
template <class R, class Held>
Field<R, std::optional<Held>> field(std::string key, std::optional<Held> R::*member,
                                    ShapeOf<Held> held) {
    return Field<R, std::optional<Held>>(std::move(key), member, optional_of(std::move(held)));
}

// A field with its own readers: from_value gets the field's value, from_text the tokenizer at it.
template <class R, class T>
Field<R, T> custom_field(std::string key, T R::*member,
                         std::function<common::Result<T>(const Value&)> from_value,
                         std::function<common::Result<T>(Tokenizer&, int depth)> from_text) {
    auto shape = std::make_shared<Shape>();
    shape->kind = FieldKind::custom;
    shape->custom.from_value = [from_value = std::move(from_value)](
                                   const Value& value, void* target) -> common::Result<void> {
        auto read = from_value(value);
        if (!read)
            return common::fail(std::move(read).error());
        *static_cast<T*>(target) = std::move(*read);
        return {};
    };
    shape->custom.from_text = [from_text = std::move(from_text)](
                                  Tokenizer& text, int depth,
                                  void* target) -> common::Result<void> {
        auto read = from_text(text, depth);
        if (!read)
            return common::fail(std::move(read).error());
        *static_cast<T*>(target) = std::move(*read);
        return {};
    };
    return Field<R, T>(std::move(key), member, ShapeOf<T>{std::move(shape)});
}

// The engine behind read_record and read_record_text, on type-erased storage.
common::Result<void> read_record_from_value(const RecordShape& record, const Value& value,
                                            void* target);
common::Result<void> read_record_from_text(const RecordShape& record, Tokenizer& text, int depth,
                                           void* target);
common::Result<void> read_whole_text(const RecordShape& record, std::string_view text,
                                     void* target);

// A record's description, made once:
//   const json::RecordDescriptor<Window>& window_descriptor() {
//       static const json::RecordDescriptor<Window> descriptor("Window", {
//           json::field("start", &Window::start),
//           json::field("span", &Window::span).defaulted(60),
//       });
//       return descriptor;
//   }
template <class R>
class RecordDescriptor {
public:
    static_assert(std::is_default_constructible_v<R>);
    RecordDescriptor(std::string type_name, std::vector<FieldSpec> fields) {
        auto record = std::make_shared<RecordShape>();
        record->name = std::move(type_name);
        record->fields = std::move(fields);
        auto shape = std::make_shared<Shape>();
        shape->kind = FieldKind::record;
        shape->record = record;
        record_ = std::move(record);
        shape_ = std::move(shape);
    }

    const RecordShape& record() const { return *record_; }
    ShapeOf<R> shape() const { return {shape_}; }
    operator ShapeOf<R>() const { return shape(); }

private:
    std::shared_ptr<const RecordShape> record_;
    std::shared_ptr<const Shape> shape_;
};

common::Result<void> read_one_from_value(const Shape& shape, const Value& value, void* target);

// Reads one value of type T (a primitive, or a list, text map or optional of them) from a parsed
// value, with the record reader's rules and texts; the message alone on failure.
template <class T>
common::Result<T> read_one(const Value& value, ShapeOf<T> shape = shape_of<T>()) {
    T out{};
    if (auto read = read_one_from_value(*shape.shape, value, &out); !read)
        return common::fail(std::move(read).error());
    return out;
}

// Reads a record from a parsed value; the message alone on failure.
template <class R>
common::Result<R> read_record(const RecordDescriptor<R>& descriptor, const Value& value) {
    R record{};
    if (auto read = read_record_from_value(descriptor.record(), value, &record); !read) {
        return common::fail(std::move(read).error());
    }
    return record;
}

// Reads a record straight from text (white space around it allowed); messages end with
// " at line {L} column {C}".
template <class R>
common::Result<R> read_record_text(const RecordDescriptor<R>& descriptor, std::string_view text) {
    R record{};
    if (auto read = read_whole_text(descriptor.record(), text, &record); !read) {
        return common::fail(std::move(read).error());
    }
    return record;
}

// The {found} text of a value in reading errors: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x" (debug-quoted), sequence, map.
std::string describe_found(const Value& value);

}  // namespace corvane::json
