/*
 * Writes and reads the framing of one item file: a header holding a random seed, then the content
 * XORed with a keystream made from that seed, then the item's record XORed with the same keystream
 * where the content's ends, then the record's length and an end marker. Numbers are 8 bytes
 * little-endian, and texts are a length followed by the bytes, so ItemTrailer and ReadItemTrailer
 * must list the fields in one order. The reader works from the file's end: the footer gives the
 * record's length, and the file size minus header, footer and record gives the content size, which
 * must equal the record's own size field.
 */
#include "ItemFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx::quarantine {

namespace {

constexpr char kHeaderMagic[8] = {'K', 'X', 'Q', 'I', 'T', 'E', 'M', '1'};
constexpr char kFooterMagic[8] = {'K', 'X', 'Q', 'E', 'N', 'D', '0', '1'};
// A record longer than this is no record of ours (paths are at most a few KiB).
constexpr std::uint64_t kMaxRecord = 1u << 20;

// Mixes one 64-bit value into a key; the same input always gives the same key, which is what lets
// one call both encode and decode.
std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Byte i holds bits 8i to 8i+7: the value 0x0102 is written as 02 01 followed by six zero bytes.
void PutNumber(std::string* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t GetNumber(const char* in) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return value;
}

// Any bytes, NUL included, survive, since the length is stored and no terminator is looked for.
void PutText(std::string* out, const std::string& text) {
  PutNumber(out, text.size());
  *out += text;
}

// Reads the record's fields in order; false once it runs past the end.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  // at_ never passes the end, so the subtraction cannot wrap; fewer than 8 bytes left fails and
  // leaves at_ where it was.
  bool Number(std::uint64_t* value) {
    if (data_.size() - at_ < 8) return false;
    *value = GetNumber(data_.data() + at_);
    at_ += 8;
    return true;
  }
  template <typename T>
  bool Signed(T* value) {
    std::uint64_t raw;
    if (!Number(&raw)) return false;
    *value = static_cast<T>(static_cast<std::int64_t>(raw));
    return true;
  }
  bool Text(std::string* text) {
    std::uint64_t size;
    // A length larger than what remains fails before any copy, so a damaged length cannot read
    // past the record.
    if (!Number(&size) || data_.size() - at_ < size) return false;
    text->assign(data_.data() + at_, size);
    at_ += size;
    return true;
  }
  // Lets the caller refuse a record with bytes left over after its last field.
  bool AtEnd() const { return at_ == data_.size(); }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

// Fills all `size` bytes or fails: a short pread goes on from where it stopped, EINTR retries, and
// end of file (0) counts as a failure.
bool ReadAt(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = pread(fd, data, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

std::string ItemHeader(std::uint64_t seed) {
  std::string header(kHeaderMagic, sizeof kHeaderMagic);
  PutNumber(&header, seed);
  return header;
}

std::optional<std::uint64_t> ParseItemHeader(std::string_view header) {
  // Needs the whole 16 bytes and the magic; the seed is the second 8 bytes.
  if (header.size() < kItemHeaderSize || std::memcmp(header.data(), kHeaderMagic, sizeof kHeaderMagic) != 0)
    return std::nullopt;
  return GetNumber(header.data() + 8);
}

// Each 8-byte block of the encoded part has its own key; byte j of a block is XORed with byte j of
// that key. For position 5 and size 6, bytes 5 to 7 of block 0's key are used, then bytes 0 to 2
// of block 1's, so any range can be coded without the bytes before it.
void ApplyKeystream(std::uint64_t seed, std::uint64_t position, char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint64_t block = (position + i) / 8;
    const std::uint64_t key = SplitMix(seed ^ (block * 0xd1342543de82ef95ull));
    for (std::size_t byte = (position + i) % 8; byte < 8 && i < size; ++byte, ++i)
      data[i] = static_cast<char>(data[i] ^ static_cast<char>((key >> (8 * byte)) & 0xff));
  }
}

std::string ItemTrailer(const ItemRecord& record, std::uint64_t seed, std::uint64_t content_size) {
  const Item& item = record.item;
  std::string body;
  PutNumber(&body, static_cast<std::uint64_t>(item.id));
  PutNumber(&body, static_cast<std::uint64_t>(item.quarantined_at));
  PutNumber(&body, static_cast<std::uint64_t>(item.size));
  PutNumber(&body, item.mode);
  PutNumber(&body, item.uid);
  PutNumber(&body, item.gid);
  PutNumber(&body, static_cast<std::uint64_t>(item.atime_sec));
  PutNumber(&body, item.atime_nsec);
  PutNumber(&body, static_cast<std::uint64_t>(item.mtime_sec));
  PutNumber(&body, item.mtime_nsec);
  PutNumber(&body, static_cast<std::uint64_t>(item.run_id));
  PutNumber(&body, record.source_dev);
  PutNumber(&body, record.source_ino);
  PutText(&body, item.original_path);
  PutText(&body, item.threat);
  PutText(&body, item.sha256);
  // Only the record is XORed, from content_size on, so the keystream goes on where the content's
  // ended; the length and end marker stay plain so a reader can find and size the record.
  ApplyKeystream(seed, content_size, body.data(), body.size());
  const std::uint64_t length = body.size();
  PutNumber(&body, length);
  body.append(kFooterMagic, sizeof kFooterMagic);
  return body;
}

std::optional<ItemRecord> ReadItemTrailer(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const std::uint64_t file_size = static_cast<std::uint64_t>(status.st_size);
  // A file shorter than a header plus footer, 32 bytes, cannot be one.
  if (file_size < kItemHeaderSize + kItemFooterSize) return std::nullopt;
  char header[kItemHeaderSize];
  char footer[kItemFooterSize];
  if (!ReadAt(fd, header, sizeof header, 0) || !ReadAt(fd, footer, sizeof footer, static_cast<off_t>(file_size - kItemFooterSize)))
    return std::nullopt;
  const std::optional<std::uint64_t> seed = ParseItemHeader(std::string_view(header, sizeof header));
  if (!seed || std::memcmp(footer + 8, kFooterMagic, sizeof kFooterMagic) != 0) return std::nullopt;
  const std::uint64_t length = GetNumber(footer);
  // The record must fit between header and footer. For a 1000-byte file with a length of 200, the
  // content is 1000 - 16 - 16 - 200 = 768 bytes and the record starts at 16 + 768 = 784.
  if (length > kMaxRecord || length > file_size - kItemHeaderSize - kItemFooterSize) return std::nullopt;
  const std::uint64_t content_size = file_size - kItemHeaderSize - kItemFooterSize - length;
  std::string body(length, '\0');
  if (!ReadAt(fd, body.data(), body.size(), static_cast<off_t>(kItemHeaderSize + content_size))) return std::nullopt;
  ApplyKeystream(*seed, content_size, body.data(), body.size());
  ItemRecord record;
  Item& item = record.item;
  Reader reader(body);
  std::uint64_t mode = 0, uid = 0, gid = 0, atime_nsec = 0, mtime_nsec = 0;
  if (!reader.Signed(&item.id) || !reader.Signed(&item.quarantined_at) || !reader.Signed(&item.size) ||
      !reader.Number(&mode) || !reader.Number(&uid) || !reader.Number(&gid) || !reader.Signed(&item.atime_sec) ||
      !reader.Number(&atime_nsec) || !reader.Signed(&item.mtime_sec) || !reader.Number(&mtime_nsec) ||
      !reader.Signed(&item.run_id) || !reader.Number(&record.source_dev) || !reader.Number(&record.source_ino) ||
      !reader.Text(&item.original_path) || !reader.Text(&item.threat) || !reader.Text(&item.sha256) ||
      !reader.AtEnd())
    return std::nullopt;
  // The record's size must agree with the content the file really holds, and each nanosecond count
  // must stay below one second.
  if (item.size < 0 || static_cast<std::uint64_t>(item.size) != content_size || atime_nsec >= 1000000000u ||
      mtime_nsec >= 1000000000u)
    return std::nullopt;
  // Narrowed only after the checks above have passed.
  item.mode = static_cast<mode_t>(mode);
  item.uid = static_cast<uid_t>(uid);
  item.gid = static_cast<gid_t>(gid);
  item.atime_nsec = static_cast<std::uint32_t>(atime_nsec);
  item.mtime_nsec = static_cast<std::uint32_t>(mtime_nsec);
  return record;
}

}  // namespace kx::quarantine
