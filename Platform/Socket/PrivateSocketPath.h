// A socket file in a folder that only its owner can reach: the folder a real directory of mode 0700,
// the socket of mode 0600, both of the expected user. Opened by descriptor without following links,
// and checked again afterwards, so a folder or socket swapped in between is noticed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

class PrivateSocketPath {
 public:
  enum class Problem {
    missing,  // the folder or the socket does not exist
    unsafe,   // anything else: a link, a wrong owner, type or mode, a failing call
  };

  static std::variant<PrivateSocketPath, Problem> open(const std::filesystem::path& socket,
                                                       std::uint32_t owner);

  const std::string& path() const { return path_; }
  // The folder path and the socket name still denote what open() checked.
  bool unchanged() const;

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
  };
  PrivateSocketPath() = default;

  std::string path_;
  std::string folderPath_;
  std::string name_;
  std::uint32_t owner_ = 0;
  UniqueFd folder_;
  Stamp folderStamp_;
  Stamp socketStamp_;
};

}  // namespace korvanite::platform
