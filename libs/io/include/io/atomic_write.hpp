#pragma once
// Writing a whole file so that it holds either its old content or the new one, never a part:
// the text goes into a temporary file in the target's folder, is written out in full and
// synced, and then renamed over the target; the folder is synced after the rename. A failure at
// any step (a full disk, say) removes the temporary file and leaves the target as it was.
//
//   if (auto written = io::atomic_write("/home/user/demo.scp", text); !written)
//       ... written.error();   // the OS error, e.g. ENOSPC
//
// What stays of the target:
// - its mode (permission bits), and its owner and group where this process may give them; a new
//   file gets 0666 less the umask, as open(2) would make it;
// - a symbolic link: the link stays as it is, the file it leads to is replaced (in that file's
//   folder), as a write through the link would change it;
// - a target that is there but is not a regular file (a device, a pipe) is written in place, as
//   it has no content to cut; a folder is refused with EISDIR.
// A target this process may not write is refused with the error that opening it for writing
// gives (EACCES, EROFS, ...), even where the folder would take a new file.

#include <filesystem>
#include <functional>
#include <string_view>

#include "errors/result.hpp"
#include "runtime/asio.hpp"

namespace io {

struct AtomicWriteOptions {
    // Called with the temporary file's path once it holds the whole text (synced and closed),
    // just before it is renamed over the target. Tests stop a writer there; empty otherwise.
    std::function<void(const std::filesystem::path& temporary)> before_rename;
};

// Replaces the content of the file `path` with `bytes` as described above.
errors::Result<void, runtime::error_code> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                                       const AtomicWriteOptions& options = {});

}  // namespace io
