/*
 * Checks that parse() and decode<T>() reject, with DecodingError, any text or value that is not
 * exactly the expected shape, and that encodeDouble, dump and encodeText refuse non-finite numbers
 * with EncodingError. Sample is a small record read through ObjectReader and written through
 * ObjectWriter, so the record tests cover field order, optional fields and error paths together.
 * The table-driven tests use SCOPED_TRACE so that a failing row names its input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Json/StrictJson.h"

namespace korvanite::platform::json {
namespace {

struct Sample {
  std::uint32_t width = 0;
  std::optional<std::string> name;
  double rate = 0;

  // The braced list is evaluated left to right, so width, name and rate are read in that order.
  // The path given to the reader is the prefix that errors report.
  static Sample fromJson(const Json& value, const std::string& path) {
    ObjectReader reader(value, path);
    return Sample{reader.required<std::uint32_t>("width"), reader.optional<std::string>("name"),
                  reader.required<double>("rate")};
  }
  Json toJson() const {
    // setOptional writes nothing for an absent name, so the keys come out in the order they are
    // set: width, name, rate.
    return ObjectWriter().set("width", width).setOptional("name", name).set("rate", rate).take();
  }
};

struct IntegerCase {
  const char* text;
  bool u32Accepts;
  bool i64Accepts;
};

TEST(StrictJson, IntegersAcceptOnlyWholeNumbersInRange) {
  // Each row says whether uint32 and int64 accept the text. 2752.0 is whole, so both accept it. -1
  // fits only the signed type, 4294967296 is one past the uint32 maximum, and 9223372036854775808
  // is one past the int64 maximum.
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
  // A whole double decodes to its integer value, and the uint64 maximum is kept exact even though
  // a double could not hold it.
  EXPECT_EQ(decode<std::uint32_t>(parse("2752.0")), 2752u);
  EXPECT_EQ(decode<std::uint64_t>(parse("18446744073709551615")), std::numeric_limits<std::uint64_t>::max());
}

TEST(StrictJson, DoublesAreWrittenInTheirShortestForm) {
  const std::pair<double, const char*> cases[] = {
      {60.0, "60"}, {59.951, "59.951"}, {-0.0, "0"}, {264.0, "264"}, {0.1, "0.1"}, {1e20, "1e+20"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(dump(encodeDouble(number)), text);
    // Each written form must parse back to the same double. -0.0 is written as "0", and the 0.0 it
    // reads back as compares equal to it.
    EXPECT_EQ(decode<double>(parse(dump(encodeDouble(number)))), number);
  }
  EXPECT_THROW(decode<double>(parse("true")), DecodingError);
}

TEST(StrictJson, NaNAndInfinityAreEncodingErrorsNeverNull) {
  EXPECT_THROW(encodeDouble(std::nan("")), EncodingError);
  EXPECT_THROW(encodeDouble(std::numeric_limits<double>::infinity()), EncodingError);
  Json raw = Json::object();
  // The NaN sits inside an array inside an object, so dump must check the whole tree.
  raw["nested"] = Json::array({1, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_THROW(dump(raw), EncodingError);
  // encodeText goes through Sample::toJson, so a record's negative infinity fails as well.
  EXPECT_THROW(encodeText(Sample{1, std::nullopt, -std::numeric_limits<double>::infinity()}), EncodingError);
}

TEST(StrictJson, RecordsKeepFieldOrderAndLeaveAbsentOptionalsOut) {
  EXPECT_EQ(encodeText(Sample{5, "x", 60}), R"({"width":5,"name":"x","rate":60})");
  EXPECT_EQ(encodeText(Sample{5, std::nullopt, 0.5}), R"({"width":5,"rate":0.5})");
}

TEST(StrictJson, NullIsAbsentForOptionalsAndFailsRequiredKeys) {
  // Key order in the input does not matter, unknown keys are ignored, and a null optional reads as
  // absent.
  const auto sample = decodeText<Sample>(R"({"rate":1,"name":null,"width":3,"unknown":[1,2]})");
  EXPECT_EQ(sample.width, 3u);
  EXPECT_FALSE(sample.name.has_value());
  // The rows give a null required key, a missing key, a string where a double is expected, an
  // array instead of an object, and a wrong type for an optional.
  const char* failing[] = {
      R"({"rate":1,"width":null})", R"({"rate":1})", R"({"width":1,"rate":"1"})", R"([1])", R"({"width":1,"rate":1,"name":5})",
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
    // The path gives the element's index, then the field.
    EXPECT_EQ(error.path(), "$[1].width");
  }
}

TEST(StrictJson, MalformedTextIsADecodingError) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "1e400", "\"\xff\""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse(text), DecodingError);
  }
}

TEST(StrictJson, MapsAndArraysCheckEveryElement) {
  // The extra parentheses keep the template's comma from splitting the macro's arguments.
  EXPECT_EQ((decodeText<std::map<std::string, std::string>>(R"({"de":"a","en":"b"})").size()), 2u);
  EXPECT_THROW((decodeText<std::map<std::string, std::string>>(R"({"de":1})")), DecodingError);
  EXPECT_THROW((decodeText<std::vector<std::string>>(R"({"de":"a"})")), DecodingError);
  EXPECT_THROW((decodeText<std::vector<std::uint32_t>>(R"([1,2,-3])")), DecodingError);
}

}  // namespace
}  // namespace korvanite::platform::json
