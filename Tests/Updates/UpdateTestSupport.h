// What the update tests make for themselves: an Ed25519 key pair that signs like a release does, and
// .tar.xz archives of small fake application folders, written entry by entry so that a test can put
// in exactly the entry it wants refused.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Defaults/DefaultsFile.h"

namespace korvanite::testsupport {

// Copies the bytes into a DefaultsValue::Data and encodes them with the defaults module's Base64
// encoder.
inline std::string base64(const std::string& bytes) {
  return platform::defaults::base64Encode(platform::DefaultsValue::Data(bytes.begin(), bytes.end()));
}

// Each instance holds a new Ed25519 key pair generated in the constructor, so two instances in one
// test stand for two different channels.
class SigningKey {
 public:
  SigningKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    // Any failed step frees the context and throws, so no instance exists without a key.
    if (context == nullptr || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1) {
      EVP_PKEY_CTX_free(context);
      throw std::runtime_error("cannot make an Ed25519 key");
    }
    EVP_PKEY_CTX_free(context);
    key_.reset(key);
  }

  std::string publicKeyBase64() const {
    // A raw Ed25519 public key is 32 bytes; size is passed in as the buffer's length and set by
    // OpenSSL to the length written.
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return base64(raw);
  }

  // Ed25519 signs the whole message in one call: the init takes no digest, and EVP_DigestSign is
  // used because OpenSSL's Ed25519 does not sign in Update/Final steps; the result is the raw
  // 64-byte signature.
  std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
      throw std::runtime_error("cannot sign");
    }
    return signature;
  }
  std::string signBase64(const std::string& message) const { return base64(sign(message)); }

 private:
  // Deleter so that key_ frees the key with EVP_PKEY_free when the SigningKey goes.
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
};

// One entry of a test archive.
struct ArchiveEntry {
  // Which header type makeArchive writes; hardlink, fifo and device exist for entries that are
  // meant to be refused.
  enum class Kind { folder, file, symlink, hardlink, fifo, device };
  Kind kind;
  std::string path;
  std::string contents = {};  // the file's bytes, or the link's target
  // Permission bits written into the header, including setuid and setgid bits when a test sets
  // them.
  unsigned mode = 0644;
  // A size to claim in the header instead of the contents' (for size-bound cases); 0: the real one.
  long long claimedSize = 0;
};

// Writes a pax-restricted tar through the xz filter into a 64 MiB memory buffer; used counts the
// bytes written, and the result is cut to that length, so the archive has to fit the buffer.
inline std::string makeArchive(const std::vector<ArchiveEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_xz(writer.get());
  std::vector<char> buffer(64 << 20);
  std::size_t used = 0;
  if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
    throw std::runtime_error("cannot open a test archive");
  }
  for (const ArchiveEntry& wanted : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), wanted.path.c_str());
    archive_entry_set_perm(entry.get(), wanted.mode);
    switch (wanted.kind) {
      case ArchiveEntry::Kind::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // A claimed size only changes the header; the real contents are still what gets written as
        // data below.
        archive_entry_set_size(entry.get(), wanted.claimedSize != 0
                                                ? wanted.claimedSize
                                                : static_cast<long long>(wanted.contents.size()));
        break;
      case ArchiveEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), wanted.contents.c_str());
        break;
      case ArchiveEntry::Kind::hardlink:
        // A hard link is written as a regular-file header whose hardlink field names another path
        // in the archive, held in contents.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), wanted.contents.c_str());
        break;
      case ArchiveEntry::Kind::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case ArchiveEntry::Kind::device:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        // A device number is set so that the header describes a character device.
        archive_entry_set_rdev(entry.get(), 0x0103);
        break;
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("cannot write a test entry: ") +
                               archive_error_string(writer.get()));
    }
    // Only files carry data; an empty file and every other kind write nothing after their header.
    if (wanted.kind == ArchiveEntry::Kind::file && !wanted.contents.empty()) {
      archive_write_data(writer.get(), wanted.contents.data(), wanted.contents.size());
    }
  }
  // Closing finishes the xz stream, so used covers every byte before the buffer is copied out.
  archive_write_close(writer.get());
  return std::string(buffer.data(), used);
}

// A minimal plist whose CFBundleVersion carries the build; identifier and build are inserted as
// given, and the executable name is always Korvanite.
inline std::string infoPlist(const std::string& identifier, const std::string& build) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>" +
         identifier + "</string><key>CFBundleVersion</key><string>" + build +
         "</string><key>CFBundleExecutable</key><string>Korvanite</string></dict></plist>\n";
}

// The entries of a small application folder: its Info.plist and a program.
inline std::vector<ArchiveEntry> fakeApplication(const std::string& identifier, const std::string& build,
                                                 const std::string& program = "#!/bin/sh\nexit 0\n") {
  // Folders come before what they hold, so a valid application unpacks in order.
  return {
      {ArchiveEntry::Kind::folder, "Korvanite.app", "", 0755},
      {ArchiveEntry::Kind::folder, "Korvanite.app/Contents", "", 0755},
      {ArchiveEntry::Kind::file, "Korvanite.app/Contents/Info.plist", infoPlist(identifier, build), 0644},
      {ArchiveEntry::Kind::folder, "Korvanite.app/Contents/MacOS", "", 0755},
      {ArchiveEntry::Kind::file, "Korvanite.app/Contents/MacOS/Korvanite", program, 0755},
  };
}

}  // namespace korvanite::testsupport
