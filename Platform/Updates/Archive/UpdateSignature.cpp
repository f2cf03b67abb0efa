/*
 * Checks an Ed25519 signature over a message or over a whole file. verify decodes the key and the
 * signature with exact lengths, builds an OpenSSL raw public key and runs a one-shot
 * EVP_DigestVerify. verifyFile maps the file read-only and passes its bytes to verify. Every
 * failure is raised as a SignatureError.
 */
#include "Platform/Updates/Archive/UpdateSignature.h"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "Platform/Defaults/DefaultsFile.h"

namespace korvanite::platform {

namespace {

constexpr std::size_t publicKeySize = 32;
constexpr std::size_t signatureSize = 64;

// Decodes Base64 and requires an exact byte count, so a truncated or padded key is refused with
// its actual length in the message.
DefaultsValue::Data decodeExactly(std::string_view text, std::size_t size, const char* what) {
  const std::optional<DefaultsValue::Data> bytes = defaults::base64Decode(text);
  if (!bytes) {
    throw SignatureError(std::string("the ") + what + " is not Base64");
  }
  if (bytes->size() != size) {
    throw SignatureError(std::string("the ") + what + " has " + std::to_string(bytes->size()) +
                         " bytes instead of " + std::to_string(size));
  }
  return *bytes;
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A read-only private mapping of a whole file, unmapped on destruction and not copyable, so it is
// unmapped only once. The mapping starts at offset 0 and leaves the descriptor's own offset
// untouched.
class Mapping {
 public:
  Mapping(int fd, std::size_t size) : size_(size) {
    // An empty file is not mapped, because mmap refuses a length of zero. bytes() then gives an
    // empty view, which verify checks like any other message.
    if (size_ == 0) {
      return;
    }
    address_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address_ == MAP_FAILED) {
      const int error = errno;
      address_ = nullptr;
      throw SignatureError(std::string("the downloaded update cannot be read: ") + std::strerror(error));
    }
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (address_ != nullptr) {
      ::munmap(address_, size_);
    }
  }
  std::string_view bytes() const {
    return address_ == nullptr ? std::string_view()
                               : std::string_view(static_cast<const char*>(address_), size_);
  }

 private:
  void* address_ = nullptr;
  std::size_t size_;
};

}  // namespace

void UpdateSignature::verify(std::string_view message, std::string_view publicKeyBase64,
                             std::string_view signatureBase64) {
  // Checked before decoding, so a missing signature gets its own message instead of a length
  // error.
  if (signatureBase64.empty()) {
    throw SignatureError("the update has no signature");
  }
  const DefaultsValue::Data key = decodeExactly(publicKeyBase64, publicKeySize, "signing key");
  const DefaultsValue::Data signature = decodeExactly(signatureBase64, signatureSize, "signature");
  std::unique_ptr<EVP_PKEY, KeyFree> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!publicKey || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
    throw SignatureError("the signing key cannot be used");
  }
  const int verdict =
      EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
  // Only 1 means a match; 0 for a wrong signature and a negative value for an error are both
  // refused.
  if (verdict != 1) {
    throw SignatureError("the update's signature does not match its signing key");
  }
}

void UpdateSignature::verifyFile(int fd, std::string_view publicKeyBase64, std::string_view signatureBase64) {
  struct stat status {};
  // Only a regular file is accepted, since its size comes from st_size and its content is mapped.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    throw SignatureError("the downloaded update is not a readable file");
  }
  const Mapping mapping(fd, static_cast<std::size_t>(status.st_size));
  verify(mapping.bytes(), publicKeyBase64, signatureBase64);
}

}  // namespace korvanite::platform
