/*
 * Tests the defaults document format: the Base64 coding of byte data, and a JSON document that
 * tags every value with its kind under a format number. It also covers the refusals for malformed,
 * foreign or unencodable input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Defaults/DefaultsFile.h"

namespace korvanite::platform::defaults {
namespace {

// Turns text into the byte vector used for data values, one byte per char, so literals can stand
// for data.
DefaultsValue::Data bytesOf(std::string_view text) {
  return DefaultsValue::Data(text.begin(), text.end());
}

// Besides the fixed pairs, each prefix of all 256 byte values is encoded and then decoded. This
// checks every length from 1 to 256, so each padding case and each byte value must round-trip.
TEST(DefaultsBase64, KnownVectorsAndEveryLengthRoundTrip) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
    EXPECT_EQ(base64Decode(encoded), bytesOf(plain));
  }
  DefaultsValue::Data all;
  for (int byte = 0; byte < 256; ++byte) {
    all.push_back(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(base64Decode(base64Encode(all)), all) << all.size();
  }
}

TEST(DefaultsBase64, RejectsEveryMalformedText) {
  // The rows cover wrong padding counts, padding after non-zero leftover bits, and padding inside
  // the text. They also cover any whitespace, the URL-safe letters, and two padded blocks joined
  // together.
  for (const char* bad : {"Zg=", "Zg===", "Z===", "====", "Zh==", "Zm9=", "Zm=v", "Zm9v\n", " Zm9v",
                          "Zm9v Zg==", "Zm-v", "Zm_v", "Zg==Zg=="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad));
  }
}

TEST(DefaultsDocument, EveryKindKeepsItsTypeThroughTheFile) {
  const Values values = {
      {"text", DefaultsValue("dark")},
      {"flag", DefaultsValue(true)},
      {"count", DefaultsValue(-42)},
      {"rate", DefaultsValue(60.0)},
      {"fraction", DefaultsValue(0.1)},
      {"blob", DefaultsValue(bytesOf(std::string("{\"a\":1}\0\xff", 9)))},
      {"list", DefaultsValue(DefaultsValue::Array{DefaultsValue("a"), DefaultsValue(1), DefaultsValue(1.0)})},
      {"nested", DefaultsValue(DefaultsValue::Dictionary{
                     {"inner", DefaultsValue(DefaultsValue::Array{DefaultsValue(DefaultsValue::Data{})})},
                     {"off", DefaultsValue(false)}})},
  };
  const std::string text = encodeDocument(values);
  // A whole double is written as {"double":60}, so the tag, not the number's form, keeps the kind.
  // For the same reason, 1 and 1.0 in the list decode as integer and real.
  EXPECT_NE(text.find(R"("rate":{"double":60})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("count":{"integer":-42})"), std::string::npos) << text;
  const Values decoded = decodeDocument(text);
  EXPECT_EQ(decoded, values);
  EXPECT_EQ(decoded.at("rate").kind(), DefaultsValue::Kind::real);
  EXPECT_EQ(decoded.at("list").array()->at(1).kind(), DefaultsValue::Kind::integer);
  EXPECT_EQ(decoded.at("list").array()->at(2).kind(), DefaultsValue::Kind::real);
}

TEST(DefaultsDocument, RejectsForeignOrDamagedDocuments) {
  // One hundred nested array tags around a single boolean must be refused, so decoding has a depth
  // limit below this nesting.
  std::string deep = R"({"format":1,"values":{"k":)";
  for (int level = 0; level < 100; ++level) {
    deep += R"({"array":[)";
  }
  deep += R"({"boolean":true})";
  for (int level = 0; level < 100; ++level) {
    deep += "]}";
  }
  deep += "}}";
  // Besides the deep case, the rows break either the envelope (no format, format 2, no values,
  // values not an object) or one tagged value. The tagged-value cases are: no tag, an empty tag,
  // two tags, a wrong JSON type, 1.5 as an integer, bad Base64 and an unknown tag.
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"({"values":{}})",
      R"({"format":2,"values":{}})",
      R"({"format":1})",
      R"({"format":1,"values":[]})",
      R"({"format":1,"values":{"k":true}})",
      R"({"format":1,"values":{"k":{}}})",
      R"({"format":1,"values":{"k":{"text":"a","boolean":true}}})",
      R"({"format":1,"values":{"k":{"boolean":"true"}}})",
      R"({"format":1,"values":{"k":{"integer":1.5}}})",
      R"({"format":1,"values":{"k":{"double":true}}})",
      R"({"format":1,"values":{"k":{"data":"Zg="}}})",
      R"({"format":1,"values":{"k":{"date":"2024-01-01"}}})",
      R"({"format":1,"values":{"k":{"array":{}}}})",
      R"({"format":1,"values":{"k":{"dictionary":[]}}})",
      deep,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_THROW(decodeDocument(text), json::DecodingError);
  }
}

TEST(DefaultsDocument, NonFiniteNumbersAndInvalidTextAreNotWritten) {
  // NaN and infinity have no JSON form, so encoding throws even when they sit inside an array.
  // Invalid UTF-8 is refused both in a value and in a key.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(encodeDocument({{"k", DefaultsValue(bad)}}), json::EncodingError);
    EXPECT_THROW(encodeDocument({{"k", DefaultsValue(DefaultsValue::Array{DefaultsValue(bad)})}}),
                 json::EncodingError);
  }
  EXPECT_THROW(encodeDocument({{"k", DefaultsValue(std::string("\xff\xfe"))}}), json::EncodingError);
  EXPECT_THROW(encodeDocument({{std::string("\xc3"), DefaultsValue(true)}}), json::EncodingError);
}

}  // namespace
}  // namespace korvanite::platform::defaults
