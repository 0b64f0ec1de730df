/*
 * Builds FileStamps from statx, compares them, and turns them into one line of text and back.
 * Stamp asks for the basic fields plus the birth time. When the file system gives no birth time,
 * it takes the change time instead and records the choice in `birth`. StampText writes the fields
 * in a fixed order, and ParseStampText reads them in that same order. ReadNumber and Expect share
 * an offset, and each advances it past what it consumed. Any text that does not match the layout
 * exactly, including extra trailing characters, gives no stamp.
 */
#include "FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <cstdio>

namespace kx {

namespace {

std::optional<FileStamp> Stamp(int dir_fd, const char* name, int flags) {
  struct statx status {};
  // STATX_BTIME is only a request: the returned mask tells whether the birth time was filled in.
  if (statx(dir_fd, name, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
    return std::nullopt;
  FileStamp stamp;
  // The major and minor numbers are joined into one device number, the form st_dev has.
  stamp.dev = makedev(status.stx_dev_major, status.stx_dev_minor);
  stamp.ino = status.stx_ino;
  stamp.birth = (status.stx_mask & STATX_BTIME) != 0;
  // The change time stands in when there is no birth time.
  const struct statx_timestamp& born = stamp.birth ? status.stx_btime : status.stx_ctime;
  stamp.born_sec = born.tv_sec;
  stamp.born_nsec = born.tv_nsec;
  stamp.size = static_cast<std::int64_t>(status.stx_size);
  stamp.mtime_sec = status.stx_mtime.tv_sec;
  stamp.mtime_nsec = status.stx_mtime.tv_nsec;
  return stamp;
}

// Reads one unsigned or signed number of `text` from `at`; false when there is none.
template <typename Number>
bool ReadNumber(std::string_view text, std::size_t* at, Number* value) {
  const char* begin = text.data() + *at;
  const char* end = text.data() + text.size();
  // from_chars takes no spaces and no '+'. It refuses '-' for unsigned fields and refuses values
  // out of the field's range, so these all fail.
  const auto [stop, error] = std::from_chars(begin, end, *value);
  if (error != std::errc() || stop == begin) return false;
  *at = static_cast<std::size_t>(stop - text.data());
  return true;
}

bool Expect(std::string_view text, std::size_t* at, char c) {
  // The bounds check makes a truncated text fail instead of reading past its end.
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

}  // namespace

// Every field counts, `birth` included: equal times of different kinds are different stamps.
bool FileStamp::operator==(const FileStamp& other) const {
  return dev == other.dev && ino == other.ino && birth == other.birth && born_sec == other.born_sec &&
         born_nsec == other.born_nsec && size == other.size && mtime_sec == other.mtime_sec &&
         mtime_nsec == other.mtime_nsec;
}

// With AT_EMPTY_PATH and an empty name, statx describes `fd` itself.
std::optional<FileStamp> StampOfDescriptor(int fd) { return Stamp(fd, "", AT_EMPTY_PATH); }

std::optional<FileStamp> StampAt(int dir_fd, const std::string& name, bool follow) {
  return Stamp(dir_fd, name.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

std::string StampText(const FileStamp& stamp) {
  char text[160];
  // Nanoseconds are padded to nine digits. A birth time of 100 s and 5 ns is written
  // "b100.000000005" and parses back as 5. The largest line is about 125 characters.
  std::snprintf(text, sizeof text, "%llu %llu %c%lld.%09u %lld %lld.%09u", static_cast<unsigned long long>(stamp.dev),
                static_cast<unsigned long long>(stamp.ino), stamp.birth ? 'b' : 'c',
                static_cast<long long>(stamp.born_sec), static_cast<unsigned>(stamp.born_nsec),
                static_cast<long long>(stamp.size), static_cast<long long>(stamp.mtime_sec),
                static_cast<unsigned>(stamp.mtime_nsec));
  return text;
}

std::optional<FileStamp> ParseStampText(std::string_view text) {
  FileStamp stamp;
  std::size_t at = 0;
  if (!ReadNumber(text, &at, &stamp.dev) || !Expect(text, &at, ' ')) return std::nullopt;
  if (!ReadNumber(text, &at, &stamp.ino) || !Expect(text, &at, ' ')) return std::nullopt;
  // One letter says whether the first time is a birth time ('b') or a change time ('c').
  if (at >= text.size() || (text[at] != 'b' && text[at] != 'c')) return std::nullopt;
  stamp.birth = text[at++] == 'b';
  if (!ReadNumber(text, &at, &stamp.born_sec) || !Expect(text, &at, '.')) return std::nullopt;
  if (!ReadNumber(text, &at, &stamp.born_nsec) || !Expect(text, &at, ' ')) return std::nullopt;
  if (!ReadNumber(text, &at, &stamp.size) || !Expect(text, &at, ' ')) return std::nullopt;
  if (!ReadNumber(text, &at, &stamp.mtime_sec) || !Expect(text, &at, '.')) return std::nullopt;
  // Characters left after the last number make the text invalid.
  if (!ReadNumber(text, &at, &stamp.mtime_nsec) || at != text.size()) return std::nullopt;
  // StampText never writes nanoseconds of a second or more, so such text is refused.
  if (stamp.born_nsec >= 1000000000u || stamp.mtime_nsec >= 1000000000u) return std::nullopt;
  return stamp;
}

}  // namespace kx
