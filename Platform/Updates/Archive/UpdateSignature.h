// The Ed25519 check of a downloaded update archive against the signing key of the channel it came
// from. Nothing of an archive is unpacked before its signature holds.
#pragma once

#include <stdexcept>
#include <string_view>

namespace korvanite::platform {

class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UpdateSignature {
 public:
  // Throws SignatureError when the key is not strict Base64 of 32 bytes, the signature not strict
  // Base64 of 64 bytes, or the signature does not hold for message under the key.
  static void verify(std::string_view message, std::string_view publicKeyBase64,
                     std::string_view signatureBase64);

  // The same for the whole content of the regular file open on fd, read from its start (the
  // descriptor's offset is left where it was). Throws SignatureError as above or when the file cannot
  // be read.
  static void verifyFile(int fd, std::string_view publicKeyBase64, std::string_view signatureBase64);
};

}  // namespace korvanite::platform
