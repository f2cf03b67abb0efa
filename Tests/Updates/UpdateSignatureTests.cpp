// The signature check that stands between a download and anything being unpacked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Updates/Archive/UpdateSignature.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Updates/UpdateTestSupport.h"

namespace korvanite::platform {
namespace {

using testsupport::base64;
using testsupport::SigningKey;

// Each case passes a message, a Base64 public key and a Base64 signature to
// UpdateSignature::verify; a null error means the case must be accepted, otherwise verify must
// throw a SignatureError whose text contains that fragment.
TEST(UpdateSignature, AcceptsOnlyTheReleaseSignedWithTheChannelKey) {
  const SigningKey channelKey;
  const SigningKey otherKey;
  const std::string archive = "an update archive\n" + std::string(1000, 'z');
  const std::string good = channelKey.signBase64(archive);
  std::string flippedArchive = archive;
  // One bit changed in the middle of the 1018-byte archive, with the good signature kept, must
  // already be enough to fail the check.
  flippedArchive[500] ^= 0x01;
  // The bit is flipped in the raw 64-byte signature before encoding, so the Base64 text still
  // decodes and the refusal has to come from the signature check itself, not from decoding.
  std::string flippedSignature = channelKey.sign(archive);
  flippedSignature[10] ^= 0x80;

  const struct {
    const char* name;
    std::string message;
    std::string key;
    std::string signature;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"good", archive, channelKey.publicKeyBase64(), good, nullptr},
      {"bit flipped in the archive", flippedArchive, channelKey.publicKeyBase64(), good, "does not match"},
      {"bit flipped in the signature", archive, channelKey.publicKeyBase64(), base64(flippedSignature),
       "does not match"},
      {"another channel's key", archive, otherKey.publicKeyBase64(), good, "does not match"},
      {"empty signature", archive, channelKey.publicKeyBase64(), "", "no signature"},
      {"signature not Base64", archive, channelKey.publicKeyBase64(), "!!not-base64!!",
       "signature is not Base64"},
      {"signature with white space", archive, channelKey.publicKeyBase64(),
       good.substr(0, 40) + " " + good.substr(40), "signature is not Base64"},
      {"signature too short", archive, channelKey.publicKeyBase64(), base64(std::string(63, 'a')),
       "63 bytes"},
      {"key not Base64", archive, "####", good, "signing key is not Base64"},
      {"key of 31 bytes", archive, base64(std::string(31, 'k')), good, "31 bytes"},
      {"empty key", archive, "", good, "0 bytes"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      UpdateSignature::verify(testCase.message, testCase.key, testCase.signature);
      // Reaching this line means verify returned, which only the case with a null error may do.
      EXPECT_EQ(testCase.error, nullptr) << "accepted";
    } catch (const SignatureError& error) {
      // ASSERT leaves the whole test, not just this case, when a case meant to be accepted throws;
      // the message is printed with it.
      ASSERT_NE(testCase.error, nullptr) << error.what();
      EXPECT_NE(std::string(error.what()).find(testCase.error), std::string::npos) << error.what();
    }
  }
}

// The descriptor is moved to offset 1000 first: verifyFile must still check all 300000 bytes from
// offset 0, and the next expectation requires it to leave the offset at 1000 afterwards.
TEST(UpdateSignature, VerifiesTheWholeFileFromItsStartWhereverTheDescriptorStands) {
  const testsupport::TemporaryFolder folder;
  const SigningKey key;
  const std::string archive(300000, 'q');
  const auto path = folder.write("update.tar.xz", archive);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::lseek(fd.get(), 1000, SEEK_SET), 1000);
  EXPECT_NO_THROW(UpdateSignature::verifyFile(fd.get(), key.publicKeyBase64(), key.signBase64(archive)));
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 1000);
  // A signature made over the archive plus one more byte belongs to another message, so the same
  // file must now be refused.
  EXPECT_THROW(UpdateSignature::verifyFile(fd.get(), key.publicKeyBase64(), key.signBase64(archive + "!")),
               SignatureError);
  // An empty file checked against a valid signature of another message must be refused too.
  const auto empty = folder.write("empty", "");
  UniqueFd emptyFd(::open(empty.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_THROW(UpdateSignature::verifyFile(emptyFd.get(), key.publicKeyBase64(), key.signBase64("x")),
               SignatureError);
}

}  // namespace
}  // namespace korvanite::platform
