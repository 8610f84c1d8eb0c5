/*
 * Appends records to a log file and moves it aside under a time-stamped name when the next record
 * would take it past the size limit. Both ways of opening create the folder, list it and go
 * through open_in(), which rotates a file that is already full and prunes old ones. Afterwards
 * write() does the rotating, with the size counted in memory rather than asked of the system each
 * time. One mutex per object guards the descriptor and the size; the private methods expect it to
 * be held already.
 */
#include "logging/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace logging {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::system_category().message(e); }

// The names of the files in `dir`; as many as could be read.
std::vector<std::string> file_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms end the loop on a failure instead of throwing; a folder that cannot be
    // opened gives an empty list.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

}  // namespace

RotatingLogFile::RotatingLogFile(fs::path dir, std::string name, Options options)
    : dir_(std::move(dir)), name_(std::move(name)), path_(dir_ / (name_ + ".log")), options_(std::move(options)) {
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

RotatingLogFile::~RotatingLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

errors::Result<std::unique_ptr<RotatingLogFile>, std::string> RotatingLogFile::open(fs::path dir, std::string name,
                                                                                    Options options) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return errors::err(fmt::format("{}: {}", dir.string(), ec.message()));
    const auto folder = file_names(dir);
    return open_in(std::move(dir), std::move(name), std::move(options), folder);
}

errors::Result<std::vector<std::unique_ptr<RotatingLogFile>>, std::string> RotatingLogFile::open_all(
    fs::path dir, const std::vector<std::string>& names, Options options) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return errors::err(fmt::format("{}: {}", dir.string(), ec.message()));
    // The files of one name are the concern of that name alone: one listing serves them all.
    const auto folder = file_names(dir);
    std::vector<std::unique_ptr<RotatingLogFile>> files;
    files.reserve(names.size());
    for (const auto& name : names) {
        auto file = open_in(dir, name, options, folder);
        // Returning here destroys the files opened so far, which closes them; their rotations and
        // pruning are not undone.
        if (!file) return errors::err(file.error());
        files.push_back(std::move(*file));
    }
    return files;
}

errors::Result<std::unique_ptr<RotatingLogFile>, std::string> RotatingLogFile::open_in(
    fs::path dir, std::string name, Options options, const std::vector<std::string>& folder) {
    std::unique_ptr<RotatingLogFile> file(new RotatingLogFile(std::move(dir), std::move(name), std::move(options)));
    std::lock_guard lock(file->mutex_);
    if (!file->reopen()) return errors::err(fmt::format("{}: {}", file->path_.string(), errno_text(errno)));
    if (file->size_ >= file->options_.max_bytes) {
        file->rotate();
        file->prune(file->options_.keep);  // the rotation changed the folder
    } else {
        // The listing was taken before this file was opened, which does no harm: "<name>.log" has
        // no "_" after the name and is not counted as a rotated file.
        file->prune_among(folder, file->options_.keep);
    }
    return file;
}

bool RotatingLogFile::reopen() {
    if (fd_ >= 0) ::close(fd_);
    // On failure fd_ is left at -1, the state in which write() tries to open the file again.
    // O_APPEND puts each write at the current end of the file.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    struct stat st {};
    // Picks up the bytes from earlier runs, so the limit covers the whole file and not just what
    // this object wrote.
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

std::string RotatingLogFile::rotated_name(std::string_view name, std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The fields are zero-padded and run from year to second, so for four-digit years text order
    // is time order, on which pruning relies.
    return fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", name, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void RotatingLogFile::rotate() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Leaves room for the file about to be renamed: with keep 5, four stay and the rename makes
    // five. The test for 0 stops the unsigned subtraction from wrapping to a huge count.
    prune(options_.keep > 0 ? options_.keep - 1 : 0);
    const fs::path target = dir_ / rotated_name(name_, options_.now());
    std::error_code ec;
    // rename() would replace an existing target without notice, so the file there moves first. The
    // backups end in ".bak", which keeps them out of pruning.
    if (fs::exists(target, ec)) {
        fs::path backup = target.string() + ".bak";
        for (int n = 1; fs::exists(backup, ec); ++n) backup = fmt::format("{}.{}.bak", target.string(), n);
        fs::rename(target, backup, ec);
    }
    fs::rename(path_, target, ec);
    reopen();
}

void RotatingLogFile::prune(std::size_t keep) { prune_among(file_names(dir_), keep); }

void RotatingLogFile::prune_among(const std::vector<std::string>& folder, std::size_t keep) {
    const std::string prefix = name_ + "_";
    std::vector<std::pair<std::string, std::string>> rotated;
    for (const auto& file : folder) {
        // The 4 is the length of ".log", and the strict comparison demands at least one character
        // between the "_" and the ending.
        if (file.size() > prefix.size() + 4 && file.starts_with(prefix) && file.ends_with(".log")) {
            rotated.emplace_back(file.substr(prefix.size(), file.size() - prefix.size() - 4), file);
        }
    }
    if (rotated.size() <= keep) return;
    std::sort(rotated.begin(), rotated.end());
    std::error_code ec;
    // Written as i + keep because the sizes are unsigned. Seven files with keep 5 remove indexes 0
    // and 1, the two oldest.
    for (std::size_t i = 0; i + keep < rotated.size(); ++i) fs::remove(dir_ / rotated[i].second, ec);
}

void RotatingLogFile::write(std::string_view record) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 && !reopen()) return;
    // With a limit of 100 and 90 bytes in the file, a record of 10 still fits and one of 11
    // rotates. An empty file is never rotated, so an oversized record goes in whole.
    if (size_ > 0 && size_ + record.size() > options_.max_bytes) {
        rotate();
        if (fd_ < 0) return;
    }
    while (!record.empty()) {
        const ssize_t n = ::write(fd_, record.data(), record.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        size_ += static_cast<std::uint64_t>(n);
        // A write may take only part of the record; the loop goes on with the rest, and size_
        // counts just the bytes that were accepted.
        record.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::uint64_t RotatingLogFile::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

}  // namespace logging
