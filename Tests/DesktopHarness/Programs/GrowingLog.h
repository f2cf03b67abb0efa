// A log that a running program is still writing, read as it grows: each call hands out the lines completed
// since the last one. A line the program has not finished yet waits for its end.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvanite::testsupport {

class GrowingLog {
 public:
  explicit GrowingLog(std::filesystem::path file) : file_(std::move(file)) {}

  // The lines completed since the last call, without their line breaks; none while the file is missing.
  std::vector<std::string> newLines() {
    std::ifstream in(file_, std::ios::binary);
    std::vector<std::string> lines;
    if (!in || !in.seekg(read_)) {
      return lines;
    }
    std::string chunk(std::istreambuf_iterator<char>(in), {});
    read_ += static_cast<std::streamoff>(chunk.size());
    partial_ += chunk;
    std::size_t begin = 0;
    for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', begin)) {
      lines.push_back(partial_.substr(begin, end - begin));
      begin = end + 1;
    }
    partial_.erase(0, begin);
    return lines;
  }

 private:
  std::filesystem::path file_;
  std::streamoff read_ = 0;
  std::string partial_;
};

}  // namespace korvanite::testsupport
