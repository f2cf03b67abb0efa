/*
 * Checks the strict JSON layer: parse, dump, and the decode/encode templates. Integers must be
 * whole numbers in the target type's range, and doubles are written in their shortest form. NaN
 * and infinity refuse to encode. Objects read by ObjectReader treat null as absent for optionals
 * and as failure for required keys, and errors carry a path such as "$[1].width". Parsing rejects
 * malformed text, nesting past maximumNestingDepth and raw NUL bytes. For a duplicate key, the
 * object keeps the first position and the last value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "Platform/Json/StrictJson.h"

namespace korvanite::platform::json {
namespace {

// A record used to drive ObjectReader and ObjectWriter through required, optional and double
// fields.
struct Sample {
  std::uint32_t width = 0;
  std::optional<std::string> name;
  double rate = 0;

  static Sample fromJson(const Json& value, const std::string& path) {
    ObjectReader reader(value, path);
    // A braced initializer evaluates left to right, so fields are read in the order width, name,
    // rate.
    return Sample{reader.required<std::uint32_t>("width"), reader.optional<std::string>("name"),
                  reader.required<double>("rate")};
  }
  Json toJson() const {
    // The output keeps the order of the set calls, and setOptional writes nothing for nullopt.
    return ObjectWriter().set("width", width).setOptional("name", name).set("rate", rate).take();
  }
};

struct IntegerCase {
  const char* text;
  bool u32Accepts;
  bool i64Accepts;
};

TEST(StrictJson, IntegersAcceptOnlyWholeNumbersInRange) {
  // The boundaries: 4294967295 is the uint32 maximum and 9223372036854775807 the int64 maximum,
  // with each one past it refused. "2752.0" counts as whole, while 1e300 is whole but out of range
  // for both types.
  const IntegerCase cases[] = {
      {"0", true, true},
      {"2752", true, true},
      {"2752.0", true, true},
      {"2752.5", false, false},
      {"-1", false, true},
      {"4294967295", true, true},
      {"4294967296", false, true},
      {"9223372036854775807", false, true},
      {"9223372036854775808", false, false},
      {"-9223372036854775808", false, true},
      {"1e300", false, false},
      {"true", false, false},
      {"\"5\"", false, false},
      {"null", false, false},
  };
  for (const auto& testCase : cases) {
    const Json value = parse(testCase.text);
    SCOPED_TRACE(testCase.text);
    if (testCase.u32Accepts) {
      EXPECT_NO_THROW(decode<std::uint32_t>(value));
    } else {
      EXPECT_THROW(decode<std::uint32_t>(value), DecodingError);
    }
    if (testCase.i64Accepts) {
      EXPECT_NO_THROW(decode<std::int64_t>(value));
    } else {
      EXPECT_THROW(decode<std::int64_t>(value), DecodingError);
    }
  }
  EXPECT_EQ(decode<std::uint32_t>(parse("2752.0")), 2752u);
  // 18446744073709551615 has no exact double, since it would round to 2^64, so this value must
  // decode without passing through a double.
  EXPECT_EQ(decode<std::uint64_t>(parse("18446744073709551615")), std::numeric_limits<std::uint64_t>::max());
}

TEST(StrictJson, DoublesAreWrittenInTheirShortestForm) {
  // Negative zero is written "0" and 1e20 as "1e+20", so the sign of zero is lost while the value
  // stays equal.
  const std::pair<double, const char*> cases[] = {
      {60.0, "60"}, {59.951, "59.951"}, {-0.0, "0"}, {264.0, "264"}, {0.1, "0.1"}, {1e20, "1e+20"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(dump(encodeDouble(number)), text);
    EXPECT_EQ(decode<double>(parse(dump(encodeDouble(number)))), number);
  }
  EXPECT_THROW(decode<double>(parse("true")), DecodingError);
}

TEST(StrictJson, NaNAndInfinityAreEncodingErrorsNeverNull) {
  EXPECT_THROW(encodeDouble(std::nan("")), EncodingError);
  EXPECT_THROW(encodeDouble(std::numeric_limits<double>::infinity()), EncodingError);
  Json raw = Json::object();
  // A NaN placed straight into a Json value is still caught by dump, even inside an array inside
  // an object.
  raw["nested"] = Json::array({1, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_THROW(dump(raw), EncodingError);
  EXPECT_THROW(encodeText(Sample{1, std::nullopt, -std::numeric_limits<double>::infinity()}), EncodingError);
}

TEST(StrictJson, RecordsKeepFieldOrderAndLeaveAbsentOptionalsOut) {
  EXPECT_EQ(encodeText(Sample{5, "x", 60}), R"({"width":5,"name":"x","rate":60})");
  EXPECT_EQ(encodeText(Sample{5, std::nullopt, 0.5}), R"({"width":5,"rate":0.5})");
}

TEST(StrictJson, NullIsAbsentForOptionalsAndFailsRequiredKeys) {
  // Key order in the text does not matter, a null name counts as absent, and the unknown key is
  // ignored.
  const auto sample = decodeText<Sample>(R"({"rate":1,"name":null,"width":3,"unknown":[1,2]})");
  EXPECT_EQ(sample.width, 3u);
  EXPECT_FALSE(sample.name.has_value());
  // These fail: a null required key, a missing required key, a string where a number is needed, an
  // array where an object is needed, and an optional holding the wrong type.
  const char* failing[] = {
      R"({"rate":1,"width":null})",       R"({"rate":1})", R"({"width":1,"rate":"1"})", R"([1])",
      R"({"width":1,"rate":1,"name":5})",
  };
  for (const char* text : failing) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeText<Sample>(text), DecodingError);
  }
}

TEST(StrictJson, ErrorsNameThePathOfTheBadValue) {
  try {
    decodeText<std::vector<Sample>>(R"([{"width":1,"rate":1},{"width":-1,"rate":1}])");
    FAIL() << "expected a decoding error";
  } catch (const DecodingError& error) {
    // The path starts at "$", then adds the array index and then the key of the value that failed.
    EXPECT_EQ(error.path(), "$[1].width");
  }
}

TEST(StrictJson, MalformedTextIsADecodingError) {
  // Trailing text after a value fails, as does 1e400, which overflows a double, and the lone 0xFF
  // byte, which is not valid UTF-8.
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "1e400", "\"\xff\""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse(text), DecodingError);
  }
}

// The value 0 inside count nested arrays (or objects with the one key "k").
std::string nested(std::size_t count, bool objects) {
  // For example, nested(2, true) gives {"k":{"k":0}} and nested(2, false) gives [[0]].
  std::string text;
  for (std::size_t level = 0; level < count; ++level) {
    text += objects ? "{\"k\":" : "[";
  }
  text += "0";
  text.append(count, objects ? '}' : ']');
  return text;
}

TEST(StrictJson, HostileTextIsADecodingErrorNotACrash) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::size_t limit = maximumNestingDepth;
  const Case cases[] = {
      {"arrays at the depth limit", nested(limit, false), true},
      {"arrays one level past the limit", nested(limit + 1, false), false},
      {"objects at the depth limit", nested(limit, true), true},
      {"objects one level past the limit", nested(limit + 1, true), false},
      {"70,000 levels inside a record", R"({"a":)" + nested(70'000, false) + R"(,"b":0})", false},
      {"70,000 open arrays never closed", std::string(70'000, '['), false},
      {"NUL after a whole value", "{\"operation\":\"stop\",\"observedDisplays\":[]}\0 trailing garbage }}}"s,
       false},
      {"NUL right after a value", "{}\0"s, false},
      {"NUL inside a string", "\"a\0b\""s, false},
      {"NUL before the value", "\0{}"s, false},
      {"only a NUL", "\0"s, false},
      {"escaped NUL inside a string", R"("a\u0000b")", true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    if (testCase.accepted) {
      EXPECT_NO_THROW(parse(testCase.text));
    } else {
      EXPECT_THROW(parse(testCase.text), DecodingError);
    }
  }
}

TEST(StrictJson, DuplicateKeysKeepTheirFirstPlaceAndTakeTheLastValue) {
  // The second case shows that a later value replaces an earlier object whole rather than merging
  // into it: the x key is gone.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":{"x":1,"x":[2]},"a":{"y":1,"y":2}})", R"({"a":{"y":2}})"},
      {R"([{"a":1,"a":2},{"a":3}])", R"([{"a":2},{"a":3}])"},
      {R"({"b":null,"a":1,"b":true})", R"({"b":true,"a":1})"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(dump(parse(text)), expected);
  }
}

TEST(StrictJson, ObjectsWithManyKeysKeepTheirOrderAndLastValues) {
  // Every key appears twice, the second time further on, so each duplicate is found among thousands
  // of keys and must replace the first value in its first place.
  constexpr int keyCount = 20'000;
  std::string text = "{";
  for (int pass = 0; pass < 2; ++pass) {
    for (int key = 0; key < keyCount; ++key) {
      // Key k5 gets 5 on the first pass and 20005 on the second, so each key is expected to hold
      // keyCount + key.
      text += "\"k" + std::to_string(key) + "\":" + std::to_string(pass * keyCount + key) + ",";
    }
  }
  text += R"("width":7,"rate":0.5})";
  const Json document = parse(text);
  // 20,000 distinct keys plus "width" and "rate".
  ASSERT_EQ(document.size(), static_cast<std::size_t>(keyCount + 2));
  auto member = document.items().begin();
  for (int key = 0; key < keyCount; ++key, ++member) {
    ASSERT_EQ(member.key(), "k" + std::to_string(key));
    ASSERT_EQ(member.value(), keyCount + key);
  }
  // decode works on an already parsed value, and the thousands of extra keys are ignored.
  EXPECT_EQ(decode<Sample>(document).width, 7u);
}

TEST(StrictJson, MapsAndArraysCheckEveryElement) {
  EXPECT_EQ((decodeText<std::map<std::string, std::string>>(R"({"de":"a","en":"b"})").size()), 2u);
  EXPECT_THROW((decodeText<std::map<std::string, std::string>>(R"({"de":1})")), DecodingError);
  EXPECT_THROW((decodeText<std::vector<std::string>>(R"({"de":"a"})")), DecodingError);
  // One bad element, -3 at index 2, fails the whole vector.
  EXPECT_THROW((decodeText<std::vector<std::uint32_t>>(R"([1,2,-3])")), DecodingError);
}

}  // namespace
}  // namespace korvanite::platform::json
