// The file of one quarantined item ("items/N.kxq"): a header, the content encoded,
// and a copy of the item's record, from which the index is rebuilt when it is lost.
// Plain C++.
//
//   "KXQITEM1"  8 bytes
//   seed        8 bytes, little-endian: the keystream's start
//   content     the original's bytes, each XORed with the keystream
//   record      the item's record, XORed with the keystream where it goes on
//   length      8 bytes, little-endian: the record's length
//   "KXQEND01"  8 bytes
//
// The keystream keeps scanners, indexers and file managers from seeing the content
// for what it is (an executable, a script, a document); it is no secret.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarantineStore.h"

namespace kx::quarantine {

inline constexpr std::size_t kItemHeaderSize = 16;
inline constexpr std::size_t kItemFooterSize = 16;

// What an item file tells of where its original was, beside the item itself: the
// original's device and inode, to tell it from another file under its name later.
struct ItemRecord {
  Item item;
  std::uint64_t source_dev = 0, source_ino = 0;
};

// The header of a new item file, with a keystream start of `seed`.
std::string ItemHeader(std::uint64_t seed);
// The seed of an item file's header; none when it is no item file's.
std::optional<std::uint64_t> ParseItemHeader(std::string_view header);

// XORs `size` bytes at `data`, lying at `position` of the encoded part (0 is the
// first byte after the header), with the keystream of `seed`. Encoding and decoding
// are the same.
void ApplyKeystream(std::uint64_t seed, std::uint64_t position, char* data, std::size_t size);

// The record and footer, encoded as they follow content of `content_size` bytes.
std::string ItemTrailer(const ItemRecord& record, std::uint64_t seed, std::uint64_t content_size);

// The record kept at the end of the item file open as `fd`; none when the file is
// no complete item file.
std::optional<ItemRecord> ReadItemTrailer(int fd);

}  // namespace kx::quarantine
