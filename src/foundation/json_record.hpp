#pragma once
// A record's fields listed once (key and member, in the order the page sees them); its compact
// and pretty writers and its readers are derived from that list.
//
// A record type R is described by a function found next to it by argument-dependent lookup:
//   constexpr auto record_fields(std::type_identity<R>) { return describe<R>("struct R", ...); }
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/json_value.hpp"
#include "foundation/result.hpp"

namespace pelmor::foundation {

template <class R, class T>
struct Field {
  const char* key;
  T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(const char* key, T R::*member) {
  return {key, member};
}

// Two reading orders are in use, and each record keeps the one its refusals were written for.
enum class ReadOrder {
  // Walks the given keys (in the argument map's byte order) or elements, reporting the first
  // fault met; a missing field or a wrong length is reported when reached.
  input,
  // Walks the declared fields; an array's length is checked before any element is read.
  declared,
};

template <class R, class... T>
struct RecordDescription {
  const char* name;  // as a type refusal names the record: "struct Settings"
  ReadOrder order;
  std::tuple<Field<R, T>...> fields;
  static constexpr std::size_t size = sizeof...(T);
};

template <class R, class... T>
constexpr RecordDescription<R, T...> describe(const char* name, ReadOrder order,
                                              Field<R, T>... fields) {
  return {name, order, {fields...}};
}
template <class R, class... T>
constexpr RecordDescription<R, T...> describe(const char* name, Field<R, T>... fields) {
  return {name, ReadOrder::input, {fields...}};
}

template <class R>
constexpr auto description_of() {
  return record_fields(std::type_identity<R>{});
}

// Calls f(index, field) for each field in declared order.
template <class R, class... T, class F>
constexpr void for_each_field(const RecordDescription<R, T...>& description, F&& f) {
  std::apply(
      [&](const auto&... each) {
        std::size_t index = 0;
        (f(index++, each), ...);
      },
      description.fields);
}

template <class R, class... T>
constexpr std::array<const char*, sizeof...(T)> field_keys(
    const RecordDescription<R, T...>& description) {
  std::array<const char*, sizeof...(T)> keys{};
  for_each_field(description, [&](std::size_t i, const auto& each) { keys[i] = each.key; });
  return keys;
}

// The field's number, or the field count for a key that names no field.
template <class R, class... T>
std::size_t field_index(const RecordDescription<R, T...>& description, std::string_view key) {
  auto keys = field_keys(description);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (key == keys[i]) return i;
  }
  return keys.size();
}

namespace record_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
concept Described = requires {
  record_fields(std::type_identity<T>{});
};

}  // namespace record_detail

template <class R>
void write_record(std::string& out, const R& record,
                  ObjectWriter::Layout layout = ObjectWriter::Layout::compact);

namespace record_detail {

template <class T>
void write_member(ObjectWriter& writer, std::string& out, const char* key, const T& value) {
  if constexpr (is_vector<T>::value) {
    writer.key(key);
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ',';
      write_record(out, value[i]);
    }
    out += ']';
  } else if constexpr (Described<T>) {
    writer.key(key);
    write_record(out, value);
  } else {
    writer.field(key, value);
  }
}

template <class T>
Result<T> convert(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_text(value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_i64(value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return read_i32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(value);
  } else {
    static_assert(std::is_same_v<T, bool>);
    return read_bool(value);
  }
}

// Null is no value for an optional field only.
template <class T>
Status assign(T& target, const Json& value) {
  if constexpr (is_optional<T>::value) {
    if (value.is_null()) {
      target = std::nullopt;
      return {};
    }
    PELMOR_TRY(converted, convert<typename T::value_type>(value));
    target = std::move(*converted);
  } else {
    PELMOR_TRY(converted, convert<T>(value));
    target = std::move(*converted);
  }
  return {};
}

template <class R, class... T>
Status assign_at(const RecordDescription<R, T...>& description, R& record, std::size_t index,
                 const Json& value) {
  Status result;
  for_each_field(description, [&](std::size_t i, const auto& each) {
    if (i == index) result = assign(record.*each.member, value);
  });
  return result;
}

template <class R, class... T>
constexpr std::array<bool, sizeof...(T)> required_fields(const RecordDescription<R, T...>&) {
  return {!is_optional<T>::value...};
}

template <class R, class... T>
std::string length_refusal(const RecordDescription<R, T...>& description, std::size_t length) {
  return "invalid length " + std::to_string(length) + ", expected " + description.name + " with " +
         std::to_string(sizeof...(T)) + " elements";
}

template <class R, class... T>
Result<R> read_object(const RecordDescription<R, T...>& description, const Json& value) {
  constexpr std::size_t n = sizeof...(T);
  auto keys = field_keys(description);
  R record{};
  if (description.order == ReadOrder::declared) {
    for (std::size_t i = 0; i < n; ++i) {
      auto it = value.find(keys[i]);
      if (it == value.end()) return fail(std::string("missing field `") + keys[i] + "`");
      PELMOR_CHECK(assign_at(description, record, i, *it));
    }
    return record;
  }
  std::array<bool, n> seen{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::size_t index = field_index(description, it.key());
    if (index == n) continue;
    if (seen[index]) return fail("duplicate field `" + it.key() + "`");
    seen[index] = true;
    PELMOR_CHECK(assign_at(description, record, index, it.value()));
  }
  auto required = required_fields(description);
  for (std::size_t i = 0; i < n; ++i) {
    if (required[i] && !seen[i]) return fail(std::string("missing field `") + keys[i] + "`");
  }
  return record;
}

template <class R, class... T>
Result<R> read_array(const RecordDescription<R, T...>& description, const Json& value) {
  constexpr std::size_t n = sizeof...(T);
  R record{};
  if (description.order == ReadOrder::declared && value.size() != n)
    return fail(length_refusal(description, value.size()));
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= value.size()) return fail(length_refusal(description, i));
    PELMOR_CHECK(assign_at(description, record, i, value[i]));
  }
  if (value.size() > n) {
    return fail("invalid length " + std::to_string(value.size()) +
                ", expected fewer elements in array");
  }
  return record;
}

}  // namespace record_detail

// Every key in declared order, an absent value as null.
template <class R>
void write_record(std::string& out, const R& record, ObjectWriter::Layout layout) {
  ObjectWriter writer(out, layout);
  for_each_field(description_of<R>(), [&](std::size_t, const auto& each) {
    record_detail::write_member(writer, out, each.key, record.*each.member);
  });
}

template <class R>
std::string record_json(const R& record,
                        ObjectWriter::Layout layout = ObjectWriter::Layout::compact) {
  std::string out;
  write_record(out, record, layout);
  return out;
}

// The object or array form, or a refusal naming the record.
template <class R>
Result<R> read_record(const Json& value) {
  constexpr auto description = description_of<R>();
  if (value.is_object()) return record_detail::read_object(description, value);
  if (value.is_array()) return record_detail::read_array(description, value);
  return fail(type_message(value, description.name));
}

}  // namespace pelmor::foundation
