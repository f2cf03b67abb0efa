// A private folder opened by descriptor: owned by this user, mode 0700, not a symbolic link. Every
// file in it is read, replaced, removed and locked relative to the descriptor, so a link swapped in
// for the folder after it was opened redirects nothing. This is the one place where the system's
// writers and guarded readers touch the file system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/Foundation/FileLock.h"
#include "Platform/Foundation/SafeRead.h"
#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

// How far a replacement (or a removal, or a folder creation) is flushed before it counts as done.
enum class Durability {
  none,           // renamed only: readers never see half a file, but a machine crash may lose it
  file,           // the new file's bytes are flushed before it is renamed into place
  fileAndFolder,  // and the folder after the rename, so the new name survives a crash as well
};

class PrivateFolder {
 public:
  enum class Creation {
    folder,            // the folder itself may be created; its parent must exist
    folderAndParents,  // missing parents are created as well, each with mode 0700
  };
  enum class Permissions {
    requirePrivate,  // a folder with another mode than 0700 is refused
    makePrivate,     // an existing folder of this user is set to 0700 again
    // A folder of this user that others may read but neither group nor others may write is taken as
    // it is: nobody else can change its entries. For folders the desktop shares with the user's
    // session (the autostart folder), whose mode is the desktop's choice.
    ownerWritable,
  };
  // Who may read a file that replace() writes; only the owner ever writes it.
  enum class FileAccess {
    owner,     // mode 0600
    everyone,  // mode 0644, for files other programs of the session read (a desktop entry)
  };
  // Flushes the opened folder to the medium; the error of the failure, or none.
  using FolderSync = std::function<std::error_code(int folderDescriptor)>;

  struct Options {
    Permissions permissions = Permissions::requirePrivate;
    // Empty: fsync. Used for Durability::fileAndFolder.
    FolderSync syncFolder;
  };

  // Temporaries of replace() begin with this, so that the folder's owner can tell them apart.
  static constexpr std::string_view temporaryPrefix = ".krv-tmp-";

  // Opens the folder, creating it (mode 0700, whatever the umask) when it is missing. With
  // Durability::fileAndFolder each creation is flushed in its parent. Folders above the last one
  // are opened normally: a user's data folder may well be a link. Throws SafeFileError.
  static PrivateFolder create(const std::filesystem::path& folder, Creation creation, Durability durability,
                              Options options);
  // Creates a new folder (mode 0700) that must not exist yet: any entry of its name, a link included,
  // fails with SafeFileError (failed, EEXIST) and is left alone. Its parent must exist; the folder is
  // created and opened relative to the parent's descriptor. Throws SafeFileError.
  static PrivateFolder createNew(const std::filesystem::path& folder, Durability durability, Options options);
  // Removes the empty folder (never what a link of that name points to). Throws SafeFileError.
  static void removeEmpty(const std::filesystem::path& folder);
  // Opens the folder when it exists; nothing when it does not. Throws SafeFileError.
  static std::optional<PrivateFolder> openExisting(const std::filesystem::path& folder, Options options);

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return descriptor_.get(); }

  // The file name, read only if safe (see readIfSafe); nothing when it does not exist.
  std::optional<std::string> read(const std::string& name, FileTrust trust, std::size_t maximumSize) const;
  // The file name, opened and checked as read() does but not yet read (readOpened reads it): for a
  // reader that must tell a file it cannot open or inspect from one it cannot read. Nothing when it
  // does not exist.
  std::optional<UniqueFd> openToRead(const std::string& name, FileTrust trust, std::size_t maximumSize) const;
  // Whether any entry (a link included) has the name. Throws SafeFileError when it cannot be told.
  bool contains(const std::string& name) const;

  // Replaces name with a new file of mode 0600 (0644 for FileAccess::everyone) holding bytes: written under a
  // fresh random name created exclusively (so nothing that already exists, a link or a FIFO, is ever opened
  // for writing), flushed as durability asks, renamed over name. Throws SafeFileError: on failed, name is as
  // it was and the temporary is gone; on unsynced, the new file is in place.
  void replace(const std::string& name, std::string_view bytes, Durability durability,
               FileAccess access = FileAccess::owner) const;
  // Removes the entry name (a file or a link, never what a link points to). Throws SafeFileError:
  // missing, failed (nothing removed), unsynced (removed, the folder flush failed).
  void remove(const std::string& name, Durability durability) const;
  // Renames the entry from to to, replacing to. False when from does not exist; throws
  // SafeFileError (failed) otherwise.
  bool rename(const std::string& from, const std::string& to) const;
  // Removes every temporary of replace() in the folder. Only for the folder's owner while it holds
  // the lock that keeps other writers out: then every temporary is one a killed writer left behind.
  // alsoStale names further entries of the owner's (temporaries of an earlier naming) to remove with
  // them. Returns how many it removed; throws SafeFileError (failed).
  std::size_t removeStaleTemporaries(const std::function<bool(std::string_view)>& alsoStale = {}) const;

  // Locks the lock file name, creating it (mode 0600) when it is missing; it must pass the trust
  // check like a file that is read. lock() waits until another holder lets go; tryLock() gives
  // nothing then. Throws SafeFileError.
  FileLock lock(const std::string& name, FileTrust trust) const;
  std::optional<FileLock> tryLock(const std::string& name, FileTrust trust) const;

 private:
  PrivateFolder(std::filesystem::path path, UniqueFd descriptor, FolderSync syncFolder);
  std::string where(const std::string& name) const;
  UniqueFd openLockFile(const std::string& name, FileTrust trust) const;
  // Throws SafeFileError (unsynced) when the folder flush fails.
  void sync() const;

  std::filesystem::path path_;
  UniqueFd descriptor_;
  FolderSync syncFolder_;
};

}  // namespace korvanite::platform
