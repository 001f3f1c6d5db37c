// Finds the ".pipl" section in an ELF64 little-endian file image. Every offset and size taken
// from the file is checked against the image before it is used.
#include "msv_pipl/Reader.h"

#include "Bytes.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace msv::pipl {

namespace {

constexpr std::string_view kSectionName = ".pipl";

// ELF64 headers and section header entries are both 64 bytes, and the file's own entry size is
// checked against this value below.
constexpr std::size_t kElfHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfDataLittle = 1;
constexpr uint32_t kSectionStringTable = 3;         // SHT_STRTAB
constexpr uint32_t kSectionNoBits = 8;              // SHT_NOBITS
constexpr uint16_t kSectionIndexInEntry0 = 0xFFFF;  // SHN_XINDEX: the real index is in section 0

using bytes::le16;
using bytes::le32;
using bytes::le64;
using bytes::within;

// These are the five fields of an ELF64 section header that the search reads: the name as an
// offset into the section name table, the type, the file offset and size of the contents, and the
// link, which is used only on entry 0.
struct SectionHeader {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

// Reads entry index at tableOffset + index * 64, taking fields at offsets 0, 4, 24, 32 and 40,
// with no bounds test. Callers first prove the whole entry lies in the image; for example, entry 2
// of a table at 4096 spans bytes 4224 to 4287.
SectionHeader sectionHeader(std::span<const uint8_t> elf, uint64_t tableOffset, uint64_t index) {
    const std::size_t at = std::size_t(tableOffset + index * kSectionHeaderSize);
    return {le32(elf, at), le32(elf, at + 4), le64(elf, at + 24), le64(elf, at + 32), le32(elf, at + 40)};
}

}  // namespace

// Validates in a fixed order, each step relying on the ones before it: magic, the full 64-byte
// header, class and byte order, then the section header table, the name table, and finally every
// section's name.
Result<std::vector<uint8_t>> findPiplSection(std::span<const uint8_t> elf) {
    using R = Result<std::vector<uint8_t>>;
    const std::size_t size = elf.size();
    const bool magic = size >= 4 && elf[0] == 0x7F && elf[1] == 'E' && elf[2] == 'L' && elf[3] == 'F';
    if (!magic) {
        return R::failure("not an ELF file");
    }
    if (size < kElfHeaderSize) {
        return R::failure("ELF: truncated header (" + std::to_string(size) + " bytes)");
    }
    if (elf[4] != kElfClass64) {
        return R::failure("ELF: not a 64-bit file (class " + std::to_string(elf[4]) + ")");
    }
    if (elf[5] != kElfDataLittle) {
        return R::failure("ELF: not little-endian (data encoding " + std::to_string(elf[5]) + ")");
    }
    // These header fields sit at offsets 40, 58, 60 and 62: the table's file offset, the entry
    // size, the entry count and the index of the section holding section names.
    const uint64_t tableOffset = le64(elf, 40);
    const uint16_t entrySize = le16(elf, 58);
    uint64_t count = le16(elf, 60);
    uint32_t namesIndex = le16(elf, 62);
    if (tableOffset == 0) {
        return R::failure("ELF: no section header table, so no .pipl section");
    }
    if (entrySize != kSectionHeaderSize) {
        return R::failure("ELF: section header size " + std::to_string(entrySize) + ", expected 64");
    }
    // Only entry 0 is proven in bounds here, because the real count may first have to be read from
    // it.
    if (!within(tableOffset, kSectionHeaderSize, size)) {
        return R::failure("ELF: section header table at " + std::to_string(tableOffset) + " lies outside the file (" +
                          std::to_string(size) + " bytes)");
    }
    // Files with many sections keep the count and the name table's index in section 0.
    const SectionHeader first = sectionHeader(elf, tableOffset, 0);
    // A header count of 0 means the count is stored in entry 0's size field; likewise, index
    // 0xFFFF defers the name table index to entry 0's link.
    if (count == 0) {
        count = first.size;
    }
    if (namesIndex == kSectionIndexInEntry0) {
        namesIndex = first.link;
    }
    // Dividing the room left after the table avoids overflowing count * 64; with a 10000-byte
    // image and the table at 9000, at most 15 entries fit. The subtraction cannot wrap, because
    // the offset was checked to lie within the image above.
    if (count > (size - tableOffset) / kSectionHeaderSize) {
        return R::failure("ELF: section header table (" + std::to_string(count) + " entries at " +
                          std::to_string(tableOffset) + ") runs past the end of the file (" + std::to_string(size) +
                          " bytes)");
    }
    // Entry 0 is the reserved null section, so it cannot be the name table.
    if (namesIndex == 0 || namesIndex >= count) {
        return R::failure("ELF: section name table index " + std::to_string(namesIndex) + " is not a section (" +
                          std::to_string(count) + " sections)");
    }
    const SectionHeader names = sectionHeader(elf, tableOffset, namesIndex);
    if (names.type != kSectionStringTable) {
        return R::failure("ELF: section name table is not a string table");
    }
    if (!within(names.offset, names.size, size)) {
        return R::failure("ELF: section name table runs past the end of the file");
    }
    const std::span<const uint8_t> nameBytes = elf.subspan(std::size_t(names.offset), std::size_t(names.size));

    std::optional<SectionHeader> found;
    // Starts after the null entry and keeps scanning after a match, so a second .pipl section is
    // caught. A broken name on any section, even an unrelated one, fails the whole search.
    for (uint64_t i = 1; i < count; ++i) {
        const SectionHeader s = sectionHeader(elf, tableOffset, i);
        if (s.name >= nameBytes.size()) {
            return R::failure("ELF: name of section " + std::to_string(i) + " lies outside the name table");
        }
        // s.name is below the table size, so this subspan is in range, and the name must then end
        // with a zero byte inside the table.
        const auto rest = nameBytes.subspan(s.name);
        const auto end = std::find(rest.begin(), rest.end(), uint8_t(0));
        if (end == rest.end()) {
            return R::failure("ELF: name of section " + std::to_string(i) + " has no terminator");
        }
        const std::string_view name(reinterpret_cast<const char *>(rest.data()), std::size_t(end - rest.begin()));
        if (name != kSectionName) {
            continue;
        }
        if (found) {
            return R::failure("ELF: more than one .pipl section");
        }
        // An SHT_NOBITS section occupies no bytes in the file, so its offset and size would point
        // at unrelated data.
        if (s.type == kSectionNoBits) {
            return R::failure("ELF: .pipl section has no contents in the file");
        }
        if (!within(s.offset, s.size, size)) {
            return R::failure("ELF: .pipl section (" + std::to_string(s.size) + " bytes at " +
                              std::to_string(s.offset) + ") runs past the end of the file (" + std::to_string(size) +
                              " bytes)");
        }
        found = s;
    }
    if (!found) {
        return R::failure("ELF: no .pipl section");
    }
    // The contents are copied into a vector, so the result outlives the image it was read from.
    const auto contents = elf.subspan(std::size_t(found->offset), std::size_t(found->size));
    return std::vector<uint8_t>(contents.begin(), contents.end());
}

Result<std::vector<uint8_t>> findPiplBytes(std::span<const uint8_t> image) {
    // Only the two-byte MZ signature selects the PE reader. Anything else, including an empty
    // image, goes to the ELF reader, which refuses it as not an ELF file if the magic is absent.
    const bool pe = image.size() >= 2 && image[0] == 'M' && image[1] == 'Z';
    return pe ? findPiplResource(image) : findPiplSection(image);
}

namespace {

// A file's bytes for the readers. A plug-in with its debug information runs to tens of megabytes, and
// the host reads it at every load but needs only its headers and the list: where the system allows,
// the file is mapped, so that only the pages read are ever brought in.
class FileImage {
public:
    // opened_ becomes true only for a regular file whose fstat succeeds, so a missing file and a
    // directory both report that they cannot be opened. An empty file is opened but not mapped and
    // yields an empty span, which the format readers then refuse.
    explicit FileImage(const std::filesystem::path &file) {
#if !defined(_WIN32)
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            opened_ = true;
            size_ = static_cast<std::size_t>(st.st_size);
            if (size_ > 0) {
                // The descriptor is closed right after mapping, and the mapping stays valid until
                // munmap in the destructor. A failed mmap marks the file unreadable rather than
                // unopened.
                void *mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
                if (mapped != MAP_FAILED) {
                    mapped_ = static_cast<const uint8_t *>(mapped);
                } else {
                    readable_ = false;
                }
            }
        }
        ::close(fd);
#else
        // Without mmap, the whole file is read into memory, and a short read marks it unreadable.
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        opened_ = true;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (size < 0 || !in) {
            readable_ = false;
            return;
        }
        bytes_.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char *>(bytes_.data()), size);
        readable_ = in.gcount() == size;
#endif
    }
    ~FileImage() {
#if !defined(_WIN32)
        if (mapped_) ::munmap(const_cast<uint8_t *>(mapped_), size_);
#endif
    }
    FileImage(const FileImage &) = delete;
    FileImage &operator=(const FileImage &) = delete;

    bool opened() const { return opened_; }
    bool readable() const { return readable_; }
    std::span<const uint8_t> bytes() const {
#if !defined(_WIN32)
        return mapped_ ? std::span<const uint8_t>(mapped_, size_) : std::span<const uint8_t>();
#else
        return bytes_;
#endif
    }

private:
    bool opened_ = false;
    bool readable_ = true;
#if !defined(_WIN32)
    const uint8_t *mapped_ = nullptr;
    std::size_t size_ = 0;
#else
    std::vector<uint8_t> bytes_;
#endif
};

}  // namespace

// Open and read failures give different messages, and a format error is prefixed with the path so
// that every message names the file.
Result<std::vector<uint8_t>> readPiplSection(const std::filesystem::path &file) {
    using R = Result<std::vector<uint8_t>>;
    const FileImage image(file);
    if (!image.opened()) {
        return R::failure(file.string() + ": cannot open the file");
    }
    if (!image.readable()) {
        return R::failure(file.string() + ": cannot read the file");
    }
    auto section = findPiplBytes(image.bytes());
    if (!section) {
        return R::failure(file.string() + ": " + section.error());
    }
    return section;
}

Result<PiplRecord> readPipl(const std::filesystem::path &file) {
    // Errors from readPiplSection already start with the path, so only parse errors get the prefix
    // here.
    auto section = readPiplSection(file);
    if (!section) {
        return Result<PiplRecord>::failure(section.error());
    }
    auto record = parsePipl(*section);
    if (!record) {
        return Result<PiplRecord>::failure(file.string() + ": " + record.error());
    }
    return record;
}

}  // namespace msv::pipl
