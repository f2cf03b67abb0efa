/*
 * Unpacks an update's .tar.xz into a destination folder in two passes. unpackHere streams each
 * libarchive entry through checkedPath, checkLinkTarget, the entry and size bounds, and the
 * permission and owner rewrite, then writes it relative to the working folder. Once every entry is
 * written, checkLinksResolveInside walks the result and follows each link with openat2, confined
 * beneath the application folder. ApplicationArchive::unpack runs both on a worker thread whose
 * working folder alone is moved to the destination, and rethrows any failure on the calling
 * thread.
 */
#include "Platform/Updates/Archive/ApplicationArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

namespace {

// Deleter for the reader, so that every throw below still frees it.
struct ReadFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
// Deleter for the disk writer, paired with ReadFree in unpackHere's unique_ptrs.
struct WriteFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

// Splits path at each slash, dropping empty and "." parts but keeping "..": "a//./b/" gives ["a",
// "b"] and "../x" gives ["..", "x"]. The views point into path, so path must outlive the result.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The <= lets the loop look at the part after a final slash; that part is empty and is skipped.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return parts;
}

// The entry's path inside the destination, checked: relative, no "..", below the top folder.
std::string checkedPath(const char* raw, const std::string& topFolder) {
  if (raw == nullptr || *raw == '\0') {
    throw ArchiveError("the update archive holds an entry without a name");
  }
  const std::string_view path(raw);
  if (path.front() == '/') {
    throw ArchiveError("the update archive holds the absolute path \"" + std::string(path) + "\"");
  }
  // The result is rebuilt from the parts, so "./Korvanite.app//Contents" becomes
  // "Korvanite.app/Contents", and that normalised form is what gets written to disk.
  const std::vector<std::string_view> parts = components(path);
  std::string result;
  for (const std::string_view part : parts) {
    if (part == "..") {
      throw ArchiveError("the update archive holds the path \"" + std::string(path) +
                         "\" that leads upwards");
    }
    result += result.empty() ? "" : "/";
    result += part;
  }
  // The first part must be the top folder itself. With topFolder "Korvanite.app", both
  // "Korvanite.app" and "Korvanite.app/Contents" pass and "Other/x" is refused. A name made only
  // of "." is refused too, since no parts remain.
  if (parts.empty() || parts.front() != topFolder) {
    throw ArchiveError("the update archive holds \"" + std::string(path) + "\" outside " + topFolder);
  }
  return result;
}

// A link may point anywhere inside the application folder, never out of it and never absolutely.
void checkLinkTarget(const std::string& path, const char* rawTarget) {
  const std::string_view target = rawTarget == nullptr ? std::string_view() : std::string_view(rawTarget);
  if (target.empty() || target.front() == '/') {
    throw ArchiveError("the update archive holds the link \"" + path + "\" to the absolute path \"" +
                       std::string(target) + "\"");
  }
  // Depth below the application folder of the folder the link lies in.
  std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(components(path).size()) - 2;
  // For "Korvanite.app/Contents/MacOS/run" the depth starts at 4 − 2 = 2. A target of
  // "../Resources/run" moves it to 1, then 2, and passes; "../../../x" reaches −1 at its third
  // part and is refused. Only the link's own text is checked here; chains of links are followed
  // later by checkLinksResolveInside.
  for (const std::string_view part : components(target)) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) {
      throw ArchiveError("the update archive holds the link \"" + path +
                         "\" that leads out of the application");
    }
  }
}

// Opens path below the folder beneath, never leaving it on the way, whatever links the path passes.
int openBeneath(int beneath, const std::string& path, std::uint64_t flags, std::uint64_t resolve) {
  // Zeroing keeps the mode field at zero, which openat2 requires when O_CREAT is not given.
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  // With RESOLVE_BENEATH, any step that would leave beneath (through "..", an absolute link or a
  // link leading out) fails with EXDEV, and RESOLVE_NO_MAGICLINKS refuses /proc-style links. On
  // failure the call returns −1 and sets errno, which checkLinksResolveInside reads.
  how.resolve = resolve | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, beneath, path.c_str(), &how, sizeof how));
}

// Follows every link of the unpacked application the way the system will once it runs, and refuses
// the archive when one leads out of the application folder, to nothing, or round in a loop. The text
// of a link alone cannot tell: links that each stay inside may lead out together, also through links
// unpacked after them.
void checkLinksResolveInside(const std::string& topFolder) {
  // O_NOFOLLOW makes the open fail when the top folder itself is a link.
  const UniqueFd application(
      ::openat(AT_FDCWD, topFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!application) {
    throw ArchiveError("the update archive holds no folder " + topFolder);
  }
  // Folders still to look through, by their path below the application folder ("" is the folder).
  std::vector<std::string> folders{""};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    const std::string shown = topFolder + (folder.empty() ? "" : "/" + folder);
    // The top folder is listed through a dup, because fdopendir takes ownership of its descriptor
    // and closedir would otherwise close application. Sub-folders are opened with
    // RESOLVE_NO_SYMLINKS, so the walk never enters a folder through a link.
    const int listing =
        folder.empty() ? ::dup(application.get())
                       : openBeneath(application.get(), folder, O_RDONLY | O_DIRECTORY, RESOLVE_NO_SYMLINKS);
    DIR* directory = listing < 0 ? nullptr : ::fdopendir(listing);
    if (directory == nullptr) {
      const int error = errno;
      if (listing >= 0) {
        ::close(listing);
      }
      throw ArchiveError("the unpacked \"" + shown + "\" cannot be checked: " + std::strerror(error));
    }
    // All names are gathered and the stream is closed before any is examined, so only one
    // directory stream is open at a time, however deep the tree.
    std::vector<std::pair<std::string, unsigned char>> children;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") {
        children.emplace_back(name, entry->d_type);
      }
    }
    ::closedir(directory);
    for (const auto& [name, type] : children) {
      const std::string path = folder.empty() ? name : folder + "/" + name;
      struct stat status {};
      // AT_SYMLINK_NOFOLLOW stats the link itself, so a link to a folder is checked as a link and
      // never walked into, and the walk cannot loop.
      if (::fstatat(application.get(), path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        throw ArchiveError("the unpacked \"" + topFolder + "/" + path +
                           "\" cannot be checked: " + std::strerror(errno));
      }
      if (S_ISDIR(status.st_mode)) {
        folders.push_back(path);
        continue;
      }
      if (!S_ISLNK(status.st_mode)) {
        continue;
      }
      // O_PATH follows this link and any further links the way a later open would, still confined
      // beneath the application folder. Success means the target exists inside, and the descriptor
      // is closed at once.
      const UniqueFd target(openBeneath(application.get(), path, O_PATH, 0));
      if (target) {
        continue;
      }
      const int error = errno;
      const std::string link = "the update archive holds the link \"" + topFolder + "/" + path + "\"";
      // openat2's errno tells why following failed: EXDEV for leaving the folder, ENOENT or
      // ENOTDIR for a missing target, ELOOP for a loop or an overly long chain. ENOSYS means the
      // kernel has no openat2, so no link can be checked and the whole update is refused.
      switch (error) {
        case EXDEV:
          throw ArchiveError(link + " that leads out of the application");
        case ENOENT:
        case ENOTDIR:
          throw ArchiveError(link + " that leads to nothing in the application");
        case ELOOP:
          throw ArchiveError(link + " that leads through too many links");
        case ENOSYS:
          throw ArchiveError("the links of the update cannot be checked on this system: " +
                             std::string(std::strerror(error)));
        default:
          throw ArchiveError(link + " that cannot be followed: " + std::strerror(error));
      }
    }
  }
}

// Copies one regular file's data block by block until the end of that entry. Passing each block's
// offset lets the writer leave holes where a sparse entry has them.
void copyData(archive* reader, archive* writer, const std::string& path) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
      return;
    }
    if (status != ARCHIVE_OK) {
      throw ArchiveError("the update archive cannot be read at \"" + path +
                         "\": " + archive_error_string(reader));
    }
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      throw ArchiveError("\"" + path + "\" cannot be unpacked: " + archive_error_string(writer));
    }
  }
}

void unpackHere(int archiveFd, const std::string& topFolder, ArchiveLimits limits) {
  std::unique_ptr<archive, ReadFree> reader(archive_read_new());
  std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
  if (!reader || !writer) {
    throw ArchiveError("the update archive cannot be read: out of memory");
  }
  // Only xz-compressed tar is accepted; any other compression or format fails at the first header.
  archive_read_support_filter_xz(reader.get());
  archive_read_support_format_tar(reader.get());
  // libarchive's own checks against "..", absolute paths and writing through existing links back
  // up checkedPath. NO_OVERWRITE makes a second entry for an already written path fail instead of
  // replacing it, and PERM applies the masked mode set below.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_NO_OVERWRITE);
  // The descriptor may already have been read, so the archive is always read from its first byte.
  if (::lseek(archiveFd, 0, SEEK_SET) != 0) {
    throw ArchiveError(std::string("the update archive cannot be read: ") + std::strerror(errno));
  }
  if (archive_read_open_fd(reader.get(), archiveFd, 64 * 1024) != ARCHIVE_OK) {
    throw ArchiveError(std::string("the update archive cannot be read: ") +
                       archive_error_string(reader.get()));
  }
  std::uint64_t total = 0;
  std::uint64_t entries = 0;
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) {
      break;
    }
    if (status != ARCHIVE_OK) {
      throw ArchiveError(std::string("the update archive cannot be read: ") +
                         archive_error_string(reader.get()));
    }
    // Counted before the entry is looked at: with maximumEntries at 100000, the 100001st header is
    // refused whatever it holds.
    if (++entries > limits.maximumEntries) {
      throw ArchiveError("the update archive holds more than " + std::to_string(limits.maximumEntries) +
                         " entries");
    }
    const std::string path = checkedPath(archive_entry_pathname(entry), topFolder);
    if (archive_entry_hardlink(entry) != nullptr) {
      throw ArchiveError("the update archive holds the hard link \"" + path + "\"");
    }
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      checkLinkTarget(path, archive_entry_symlink(entry));
    } else if (type != AE_IFDIR && type != AE_IFREG) {
      throw ArchiveError("the update archive holds \"" + path +
                         "\", which is neither a file, a folder nor a link");
    }
    // Folders and links count as zero bytes; only regular files add to total.
    const la_int64_t size = type == AE_IFREG ? archive_entry_size(entry) : 0;
    // Comparing with maximumUnpackedSize − total cannot wrap, since total never exceeds the
    // maximum. With 2 GiB allowed and total at 2 GiB − 10, an 11-byte file is refused and a
    // 10-byte file still fits. A negative size in the header is refused as well.
    if (size < 0 || static_cast<std::uint64_t>(size) > limits.maximumUnpackedSize - total) {
      throw ArchiveError("the update archive unpacks to more than " +
                         std::to_string(limits.maximumUnpackedSize) + " bytes");
    }
    total += static_cast<std::uint64_t>(size);
    // The entry is written under its normalised path, so the path that was checked is the one that
    // lands on disk.
    archive_entry_set_pathname(entry, path.c_str());
    // Masking with 0755 drops set-id, sticky and group/other write bits; for example, 04777
    // becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    // Unpacked entries are owned by the running user and group, whatever the archive names.
    archive_entry_set_uid(entry, ::getuid());
    archive_entry_set_gid(entry, ::getgid());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      throw ArchiveError("\"" + path + "\" cannot be unpacked: " + archive_error_string(writer.get()));
    }
    if (type == AE_IFREG) {
      copyData(reader.get(), writer.get(), path);
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      throw ArchiveError("\"" + path + "\" cannot be unpacked: " + archive_error_string(writer.get()));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    throw ArchiveError(std::string("the update cannot be unpacked: ") + archive_error_string(writer.get()));
  }
  struct stat status {};
  // An archive with no entries gets through the loop without creating anything, and fails here. So
  // does a top folder that is not a real folder.
  if (::fstatat(AT_FDCWD, topFolder.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
    throw ArchiveError("the update archive holds no folder " + topFolder);
  }
  // Links are followed only now, once every entry exists, because a link unpacked later can change
  // where an earlier one leads.
  checkLinksResolveInside(topFolder);
}

}  // namespace

void ApplicationArchive::unpack(int archiveFd, int destinationFolder, const std::string& topFolder,
                                ArchiveLimits limits) {
  // The unpacker works relative to the working folder, so that its checks against absolute paths and
  // ".." hold for every entry. It runs on a thread of its own whose working folder is unshared from
  // the rest of the process: no other thread sees the change.
  std::exception_ptr failure;
  // The lambda captures by reference, which holds because join runs before failure is read.
  std::thread worker([&] {
    try {
      // unshare(CLONE_FS) gives this thread its own working folder before fchdir, so no other
      // thread's relative paths move. An exception cannot leave a std::thread, so it is stored
      // here and rethrown on the calling thread after join.
      if (::unshare(CLONE_FS) != 0 || ::fchdir(destinationFolder) != 0) {
        throw ArchiveError(std::string("the update cannot be unpacked: ") + std::strerror(errno));
      }
      unpackHere(archiveFd, topFolder, limits);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace korvanite::platform
