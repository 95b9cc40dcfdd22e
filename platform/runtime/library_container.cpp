/*
 * Turns a list of library objects into container bytes and back, and finds such a container from
 * the end of a file. Decoding and CodeSize both locate it through FindContainer, which trusts the
 * trailer's size field only after checking it against the bytes at hand. ReadLibraryContainer does
 * the same check on disk, reads just the tail, and passes it to DecodeLibraryContainer as if it
 * were the whole file.
 */
#include "platform/runtime/library_container.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ys007 {
namespace {

constexpr std::string_view kMagic = "YS7LIB\r\n";
constexpr std::string_view kEndMagic = "YS7LEND\n";
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kTrailerSize = 16;

// Writes the low `bytes` bytes of the value, lowest first, and drops the rest: 300 in two bytes
// becomes 0x2C 0x01.
void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads little-endian integers from a byte range, failing past its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Take(int size, std::uint64_t& value) {
    // Subtracting is sound because pos_ never passes the end. Comparing pos_ + size instead could
    // wrap around for a huge size.
    if (bytes_.size() - pos_ < static_cast<std::size_t>(size)) return false;
    value = 0;
    for (int i = 0; i < size; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + static_cast<std::size_t>(i)])) << (8 * i);
    }
    pos_ += static_cast<std::size_t>(size);
    return true;
  }
  bool TakeBytes(std::size_t size, std::string& out) {
    if (bytes_.size() - pos_ < size) return false;
    out.assign(bytes_.substr(pos_, size));
    pos_ += size;
    return true;
  }
  bool at_end() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// The container in front of the trailer, or an empty view when there is none.
std::string_view FindContainer(std::string_view file_bytes) {
  // The length test comes first, since substr throws when its start lies past the end.
  if (file_bytes.size() < kTrailerSize || file_bytes.substr(file_bytes.size() - kEndMagic.size()) != kEndMagic) return {};
  std::uint64_t size = 0;
  Reader trailer(file_bytes.substr(file_bytes.size() - kTrailerSize, 8));
  // The size is bounded before it is used as an offset. In a file of 1000 bytes whose trailer says
  // 200, the trailer starts at 984 and the container at 784.
  if (!trailer.Take(8, size) || size > file_bytes.size() - kTrailerSize) return {};
  return file_bytes.substr(file_bytes.size() - kTrailerSize - size, static_cast<std::size_t>(size));
}

}  // namespace

std::string EncodeLibraryContainer(const std::vector<LibraryObject>& objects) {
  std::string out(kMagic);
  Put(out, kVersion, 4);
  Put(out, objects.size(), 4);
  for (const LibraryObject& o : objects) {
    Put(out, static_cast<std::uint16_t>(o.kind), 2);
    // Two bytes hold the name length, so a name must stay within 65535 bytes for the container to
    // decode again.
    Put(out, o.name.size(), 2);
    Put(out, o.text.size(), 4);
    out += o.name;
    out += o.text;
  }
  // Taken before the trailer is added, because the size field counts from the magic up to the
  // trailer.
  const std::size_t size = out.size();
  Put(out, size, 8);
  out += kEndMagic;
  return out;
}

Result<std::vector<LibraryObject>> DecodeLibraryContainer(std::string_view file_bytes, std::string_view source_name) {
  auto damaged = [&](const std::string& what) {
    return Status::InvalidArgument(std::string(source_name) + ": the library container behind the code " + what);
  };
  std::string_view container = FindContainer(file_bytes);
  // A trailer that gives size 0 also ends here, as an empty view stands for no container.
  if (container.empty()) {
    return Status::InvalidArgument(std::string(source_name) + ": no library container behind the code");
  }
  if (container.substr(0, kMagic.size()) != kMagic) return damaged("does not start with its magic");
  Reader r(container.substr(kMagic.size()));
  std::uint64_t version = 0, count = 0;
  if (!r.Take(4, version) || !r.Take(4, count)) return damaged("is cut short");
  if (version != kVersion) return damaged("has format version " + std::to_string(version) + ", not 1");
  std::vector<LibraryObject> objects;
  // Nothing is reserved from the count, so a damaged, huge count fails at the first object that is
  // cut short instead of asking for memory.
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t kind = 0, name_size = 0, text_size = 0;
    LibraryObject o;
    if (!r.Take(2, kind) || !r.Take(2, name_size) || !r.Take(4, text_size) ||
        !r.TakeBytes(static_cast<std::size_t>(name_size), o.name) || !r.TakeBytes(static_cast<std::size_t>(text_size), o.text)) {
      return damaged("is cut short in object " + std::to_string(i + 1));
    }
    // Checked before the cast, so a decoded object holds one of the two known kinds.
    if (kind != static_cast<std::uint16_t>(LibraryObjectKind::kWindow) &&
        kind != static_cast<std::uint16_t>(LibraryObjectKind::kRowSet)) {
      return damaged("holds object '" + o.name + "' of unknown kind " + std::to_string(kind));
    }
    o.kind = static_cast<LibraryObjectKind>(kind);
    objects.push_back(std::move(o));
  }
  if (!r.at_end()) return damaged("has bytes after its last object");
  return objects;
}

Result<std::vector<LibraryObject>> ReadLibraryContainer(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return Status::NotFound(path + ": no such module file");
  // Only the container is read, from the end: the code in front is large.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff file_size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (file_size < 0) return Status::InvalidArgument(path + ": cannot read the module file");
  auto read_tail = [&](std::uint64_t size) {
    std::string tail(static_cast<std::size_t>(size), '\0');
    in.seekg(file_size - static_cast<std::streamoff>(size));
    in.read(tail.data(), static_cast<std::streamsize>(size));
    return tail;
  };
  // A file shorter than the trailer is read whole; decoding then reports that it has no container.
  std::string tail = read_tail(std::min<std::uint64_t>(static_cast<std::uint64_t>(file_size), kTrailerSize));
  std::uint64_t container_size = 0;
  if (tail.size() == kTrailerSize && std::string_view(tail).substr(8) == kEndMagic &&
      Reader(std::string_view(tail).substr(0, 8)).Take(8, container_size) &&
      container_size <= static_cast<std::uint64_t>(file_size) - kTrailerSize) {
    tail = read_tail(container_size + kTrailerSize);
  }
  // One test covers both reads, because a failed seek or read leaves the stream in a failed state.
  if (!in) return Status::InvalidArgument(path + ": cannot read the module file");
  return DecodeLibraryContainer(tail, path);
}

std::size_t CodeSize(std::string_view file_bytes) {
  std::string_view container = FindContainer(file_bytes);
  // Writing a new container at this offset replaces an old one instead of stacking behind it.
  if (container.empty()) return file_bytes.size();
  return file_bytes.size() - kTrailerSize - container.size();
}

}  // namespace ys007
