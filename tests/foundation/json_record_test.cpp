/*
 * Checks that records map to JSON and back through describe and field declarations. record_json
 * writes a record's fields in declared order, including nested records, lists and null optionals,
 * in compact or pretty layout. read_record accepts a JSON object or array and returns either the
 * record or the first fault as text. Each type gets a record_fields overload keyed by
 * std::type_identity that names it and lists its fields. ByInput and ByDeclaration differ only in
 * ReadOrder::declared, so their results can be compared.
 */
#include "foundation/json_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelmor::foundation {
namespace {

struct Point {
  std::int32_t x = 0;
  // An empty label is written as null.
  std::optional<std::string> label;
};

struct Shape {
  std::string name;
  std::vector<Point> points;
  Point centre;
};

// The same two fields read in either order, so the refusals of both orders can be compared.
struct ByInput {
  std::string a;
  bool b = false;
};
struct ByDeclaration {
  std::string a;
  bool b = false;
};

constexpr auto record_fields(std::type_identity<Point>) {
  return describe<Point>("struct Point", field("x", &Point::x), field("label", &Point::label));
}
constexpr auto record_fields(std::type_identity<Shape>) {
  return describe<Shape>("struct Shape", field("name", &Shape::name),
                         field("points", &Shape::points), field("centre", &Shape::centre));
}
constexpr auto record_fields(std::type_identity<ByInput>) {
  return describe<ByInput>("struct ByInput", field("a", &ByInput::a), field("b", &ByInput::b));
}
constexpr auto record_fields(std::type_identity<ByDeclaration>) {
  // ReadOrder::declared checks the fields in declaration order; ByInput reports whichever fault it
  // meets first in the input.
  return describe<ByDeclaration>("struct ByDeclaration", ReadOrder::declared,
                                 field("a", &ByDeclaration::a), field("b", &ByDeclaration::b));
}

TEST(RecordWriter, NestsListsAndRecordsInDeclaredOrder) {
  Shape shape{"tri", {{1, "a"}, {-2, std::nullopt}}, {0, "c"}};
  EXPECT_EQ(record_json(shape),
            R"({"name":"tri","points":[{"x":1,"label":"a"},{"x":-2,"label":null}],)"
            R"("centre":{"x":0,"label":"c"}})");
  // A default Shape still writes the empty name and the empty list, and the nested Point's missing
  // label becomes null.
  EXPECT_EQ(record_json(Shape{}), R"({"name":"","points":[],"centre":{"x":0,"label":null}})");
}

TEST(RecordWriter, PrettyLayoutIndentsEachKeyWithoutTrailingLineBreak) {
  EXPECT_EQ(record_json(Point{7, "q\""}, ObjectWriter::Layout::pretty),
            "{\n  \"x\": 7,\n  \"label\": \"q\\\"\"\n}");
  std::string empty;
  { ObjectWriter writer(empty, ObjectWriter::Layout::pretty); }
  EXPECT_EQ(empty, "{\n}");
}

std::string refusal_by_input(const char* text) {
  auto read = read_record<ByInput>(Json::parse(text));
  return read ? "accepted" : read.error();
}
std::string refusal_by_declaration(const char* text) {
  auto read = read_record<ByDeclaration>(Json::parse(text));
  return read ? "accepted" : read.error();
}

// For {"b":1}, reading by input meets b first and reports its type, while reading by declaration
// checks a first and finds it missing. For arrays, reading by input goes element by element, but
// the declared order first requires exactly 2 elements. An unknown key such as c is ignored by
// both.
TEST(RecordReader, EachOrderReportsItsOwnFirstFault) {
  struct Case {
    const char* input;
    const char* by_input;
    const char* by_declaration;
  } cases[] = {
      {R"({"b":1})", "invalid type: integer `1`, expected a boolean", "missing field `a`"},
      {R"({"a":"x"})", "missing field `b`", "missing field `b`"},
      {R"({"a":"x","b":true,"c":0})", "accepted", "accepted"},
      {R"([1])", "invalid type: integer `1`, expected a string",
       "invalid length 1, expected struct ByDeclaration with 2 elements"},
      {R"(["x"])", "invalid length 1, expected struct ByInput with 2 elements",
       "invalid length 1, expected struct ByDeclaration with 2 elements"},
      {R"(["x",true,3])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected struct ByDeclaration with 2 elements"},
      {R"(["x",true])", "accepted", "accepted"},
      {R"("x")", "invalid type: string \"x\", expected struct ByInput",
       "invalid type: string \"x\", expected struct ByDeclaration"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_by_input(c.input), c.by_input) << c.input;
    EXPECT_EQ(refusal_by_declaration(c.input), c.by_declaration) << c.input;
  }
}

}  // namespace
}  // namespace pelmor::foundation
