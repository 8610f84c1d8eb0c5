#pragma once
// A log file that rotates by size: "<dir>/<name>.log", opened for appending.
//
// - Before a write, when the file holds at least one byte and would grow past max_bytes, it is
//   rotated first; a record longer than max_bytes is written whole into a fresh file.
// - At open, a file already at max_bytes or more is rotated, then the rotated files are pruned
//   to the newest `keep`.
// - Rotating: close; prune to the newest keep - 1; rename to "<name>_YYYY-MM-DD_HH-MM-SS.log"
//   (UTC of now); when that name is taken (two rotations within one second), the file there is
//   first renamed to "<rotated>.bak", or when that is taken too to "<rotated>.1.bak",
//   "<rotated>.2.bak", ... (never overwritten, never pruned); open a new, empty file.
// - Pruning: the files "<name>_<one or more characters>.log", ordered by the text between the
//   "_" and ".log" (time order), oldest deleted.
//
// Writes go straight to the file descriptor (no buffer), so nothing is lost when the process
// ends through _exit. A failed write is dropped silently. Thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.hpp"

namespace logging {

class RotatingLogFile {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        std::uint64_t max_bytes = 1'000'000;
        std::size_t keep = 5;
        Clock now;  // empty: the system clock
    };

    // Creates `dir` with its missing parents and opens the file; the error is the system's text
    // with the path.
    static errors::Result<std::unique_ptr<RotatingLogFile>, std::string> open(std::filesystem::path dir,
                                                                              std::string name, Options options);
    // open() for each of `names` in turn, the same files with the same rotations and pruning,
    // from one look at the folder; the first failure is the error.
    static errors::Result<std::vector<std::unique_ptr<RotatingLogFile>>, std::string> open_all(
        std::filesystem::path dir, const std::vector<std::string>& names, Options options);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    void write(std::string_view record);
    std::uint64_t size() const;
    const std::filesystem::path& path() const noexcept { return path_; }

    // "<name>_YYYY-MM-DD_HH-MM-SS.log" for the given moment (UTC).
    static std::string rotated_name(std::string_view name, std::chrono::system_clock::time_point at);

private:
    RotatingLogFile(std::filesystem::path dir, std::string name, Options options);
    bool reopen();
    void rotate();
    void prune(std::size_t keep);
    // prune() among `folder`, the names of the folder's files.
    void prune_among(const std::vector<std::string>& folder, std::size_t keep);
    // open() after create_directories, with the folder's file names as they were before.
    static errors::Result<std::unique_ptr<RotatingLogFile>, std::string> open_in(
        std::filesystem::path dir, std::string name, Options options, const std::vector<std::string>& folder);

    std::filesystem::path dir_;
    std::string name_;
    std::filesystem::path path_;
    Options options_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace logging
