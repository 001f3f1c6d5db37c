// Finds the "PIPL" resource (id 16000, US English) in a PE file image, as Windows' own resource
// functions would, without loading the file. Every offset and size taken from the file is checked
// against the image (and the resource area) before it is used, and the walk of the resource tree
// refuses to visit a directory twice, so a damaged file gives a message, never a crash or a hang.
#include "msv_pipl/Reader.h"

#include "msv_pipl/Builder.h"

#include "Bytes.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace msv::pipl {

namespace {

// The DOS header is 64 bytes, and its four-byte field at 0x3C holds the file offset of the
// "PE\0\0" signature.
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;  // after the 4-byte "PE\0\0"
constexpr std::size_t kSectionHeaderSize = 40;
// The magic tells a 32-bit (PE32) optional header from a 64-bit (PE32+) one, and that decides
// where the data-directory count sits.
constexpr uint16_t kOptionalMagic32 = 0x10B;
constexpr uint16_t kOptionalMagic64 = 0x20B;
// Data directory slot 2 is the resource table; each slot is 8 bytes, an RVA followed by a size.
constexpr uint32_t kResourceDirectoryIndex = 2;
// A resource directory header is 16 bytes, and its last two 16-bit fields count named and id
// entries; each entry after it is 8 bytes (name word, then target word).
constexpr std::size_t kDirectorySize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
// In an entry's name word this bit marks a named entry whose low bits give its string's offset; in
// the target word it marks a subdirectory rather than a data entry.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr char kTypeName[] = "PIPL";

using bytes::le16;
using bytes::le32;
using bytes::within;

// Fields of a 40-byte section header, which readLayout reads at offsets 12, 8, 16 and 20 in this
// order.
struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

// The file bytes behind [rva, rva + length), when one section holds them all in the file.
std::optional<std::span<const uint8_t>> atRva(std::span<const uint8_t> pe, const std::vector<Section> &sections,
                                              uint32_t rva, uint32_t length) {
    // The first section whose raw data covers rva decides, and a section with rawSize 0 covers
    // nothing; with virtualAddress 0x1000, rawSize 0x200 and rawOffset 0x400, rva 0x1010 with
    // length 0x20 maps to file bytes 0x410 up to 0x430.
    for (const Section &s : sections) {
        if (rva < s.virtualAddress || rva - s.virtualAddress >= s.rawSize) {
            continue;
        }
        const uint64_t inSection = rva - s.virtualAddress;
        // The whole range must lie in the same section's raw data; a range running into the next
        // section is refused rather than joined.
        if (length > s.rawSize - inSection) {
            return std::nullopt;
        }
        // Summed in 64 bits so that a rawOffset near 2^32 cannot wrap before the check against the
        // file size.
        const uint64_t offset = uint64_t(s.rawOffset) + inSection;
        if (!within(offset, length, pe.size())) {
            return std::nullopt;
        }
        return pe.subspan(std::size_t(offset), length);
    }
    return std::nullopt;
}

// One level of the resource tree: type, then name, then language.
struct Level {
    const char *what;  // for messages
    // When id is set, only numbered entries equal to it match; when it is empty, only named
    // entries whose string equals name match.
    std::optional<uint32_t> id;
    const char *name;  // matched when no id is wanted
};

using Failure = std::optional<std::string>;

// Walks one resource area, where every offset is relative to the area's start. visited_ is kept
// across calls, so the successive follow calls of one look-up together never visit the same
// directory twice.
class ResourceTree {
public:
    explicit ResourceTree(std::span<const uint8_t> area) : area_(area) {}

    // Follows the entry that matches `level` in the directory at `offset`; on success `next` holds
    // the entry's target (a subdirectory when `wantDirectory`, else a data entry).
    Failure follow(uint32_t offset, const Level &level, bool wantDirectory, uint32_t &next) {
        // Recorded before the bounds check, so even an out-of-range offset counts as visited.
        for (uint32_t seen : visited_) {
            if (seen == offset) {
                return "PE: loop in the resource tree (directory at " + std::to_string(offset) + " visited twice)";
            }
        }
        visited_.push_back(offset);
        if (!within(offset, kDirectorySize, area_.size())) {
            return "PE: resource directory at " + std::to_string(offset) + " lies outside the resource area (" +
                   std::to_string(area_.size()) + " bytes)";
        }
        // Named and id entries are stored one after the other, so their counts add; the sum is
        // widened first, so two counts of 0xFFFF give 131070 instead of wrapping.
        const uint32_t count = uint32_t(le16(area_, offset + 12)) + le16(area_, offset + 14);
        // With offset 0 and count 3, the entries need bytes 16 to 40 of the area.
        if (!within(offset + kDirectorySize, uint64_t(count) * kDirectoryEntrySize, area_.size())) {
            return "PE: resource directory at " + std::to_string(offset) + " (" + std::to_string(count) +
                   " entries) runs past the resource area";
        }
        // Entries are tried in stored order and the first match wins; a named entry with a bad
        // string fails the look-up even if a later entry would have matched.
        for (uint32_t i = 0; i < count; ++i) {
            const std::size_t at = offset + kDirectorySize + std::size_t(i) * kDirectoryEntrySize;
            const uint32_t name = le32(area_, at);
            const uint32_t target = le32(area_, at + 4);
            bool match = false;
            if (auto f = matches(name, level, match)) {
                return f;
            }
            if (!match) {
                continue;
            }
            // The name and id levels must lead to subdirectories and the language level to a data
            // entry; any other target fails.
            if (((target & kHighBit) != 0) != wantDirectory) {
                return std::string("PE: resource ") + level.what + " entry points to " +
                       (wantDirectory ? "data" : "a directory") + " where " + (wantDirectory ? "a directory" : "data") +
                       " belongs";
            }
            // With the high bit cleared, the target is an offset within the area, checked by the
            // next follow call or by the data-entry bounds test.
            next = target & ~kHighBit;
            return std::nullopt;
        }
        return std::string("PE: no ") + level.what + " in the resource tree";
    }

private:
    // Sets match and returns a message only when a named entry's string lies outside the area.
    Failure matches(uint32_t name, const Level &level, bool &match) const {
        if ((name & kHighBit) == 0) {
            match = level.id && name == *level.id;
            return std::nullopt;
        }
        if (level.id) {
            match = false;
            return std::nullopt;
        }
        // A named entry: a 16-bit length and that many UTF-16 units.
        const uint32_t at = name & ~kHighBit;
        // First the 2-byte length must fit, then length * 2 bytes after it, both computed in 64
        // bits.
        if (!within(at, 2, area_.size()) || !within(uint64_t(at) + 2, uint64_t(le16(area_, at)) * 2, area_.size())) {
            return "PE: resource name at " + std::to_string(at) + " runs past the resource area";
        }
        const std::size_t length = le16(area_, at);
        const std::string_view wanted(level.name);
        match = length == wanted.size();
        // Each UTF-16 unit must equal the matching byte of name, widened without sign extension,
        // so the comparison is case-sensitive.
        for (std::size_t i = 0; match && i < length; ++i) {
            match = le16(area_, at + 2 + 2 * i) == uint16_t(uint8_t(wanted[i]));
        }
        return std::nullopt;
    }

    std::span<const uint8_t> area_;
    std::vector<uint32_t> visited_;
};

// The headers of a PE image that the look-ups need: its sections and one data directory.
struct Layout {
    std::vector<Section> sections;
    uint32_t rva = 0;  // of the directory asked for; 0 when the file has none
    uint32_t size = 0;
};

// Reads the headers in file order and fills layout. rva and size stay 0 when the optional header
// lists too few directories or is too short to hold the one asked for. Sections are appended, so
// layout must start empty.
Failure readLayout(std::span<const uint8_t> pe, uint32_t directoryIndex, Layout &layout) {
    const std::size_t size = pe.size();
    if (size < 2 || pe[0] != 'M' || pe[1] != 'Z') {
        return "not a PE file";
    }
    if (size < kDosHeaderSize) {
        return "PE: truncated DOS header (" + std::to_string(size) + " bytes)";
    }
    const uint32_t peOffset = le32(pe, kPeOffsetField);
    // Needs the 4 signature bytes plus the 20-byte COFF header, so the reads at coff + 2 and coff
    // + 16 stay inside the file.
    if (!within(peOffset, 4 + kCoffHeaderSize, size)) {
        return "PE: header offset " + std::to_string(peOffset) + " lies outside the file (" + std::to_string(size) +
               " bytes)";
    }
    if (pe[peOffset] != 'P' || pe[peOffset + 1] != 'E' || pe[peOffset + 2] != 0 || pe[peOffset + 3] != 0) {
        return "PE: no PE signature at offset " + std::to_string(peOffset);
    }
    const std::size_t coff = peOffset + 4;
    const uint16_t sectionCount = le16(pe, coff + 2);
    const uint16_t optionalSize = le16(pe, coff + 16);
    const std::size_t optional = coff + kCoffHeaderSize;
    // At least 2 bytes are needed to read the magic.
    if (!within(optional, optionalSize, size) || optionalSize < 2) {
        return "PE: truncated optional header";
    }
    const uint16_t magic = le16(pe, optional);
    if (magic != kOptionalMagic32 && magic != kOptionalMagic64) {
        return "PE: unknown optional header magic " + std::to_string(magic);
    }
    // Offset of the data-directory count, which is 16 bytes further in PE32+ because its fields
    // are wider.
    const std::size_t countField = magic == kOptionalMagic64 ? 108 : 92;
    if (optionalSize < countField + 4) {
        return "PE: truncated optional header";
    }
    const uint32_t directoryCount = le32(pe, optional + countField);
    const std::size_t directories = optional + countField + 4;
    // For PE32+ and index 2, the directories start at optional + 112 and the slot covers optional
    // + 128 to 136, so optionalSize must be at least 136 and directoryCount at least 3.
    if (directoryCount > directoryIndex && directories + (directoryIndex + 1) * 8 <= optional + optionalSize) {
        layout.rva = le32(pe, directories + directoryIndex * 8);
        layout.size = le32(pe, directories + directoryIndex * 8 + 4);
    }
    // The section table starts at the optional header's declared end, not at the end of the
    // directories read.
    const std::size_t table = optional + optionalSize;
    if (!within(table, uint64_t(sectionCount) * kSectionHeaderSize, size)) {
        return "PE: section table (" + std::to_string(sectionCount) + " sections at " + std::to_string(table) +
               ") runs past the end of the file (" + std::to_string(size) + " bytes)";
    }
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = table + i * kSectionHeaderSize;
        layout.sections.push_back({le32(pe, at + 12), le32(pe, at + 8), le32(pe, at + 16), le32(pe, at + 20)});
    }
    return std::nullopt;
}

constexpr uint32_t kExportDirectoryIndex = 0;
constexpr std::size_t kExportDirectorySize = 40;

}  // namespace

// True when some entry of the export name table equals name exactly; an image without an export
// directory gives false, not a failure.
Result<bool> peExports(std::span<const uint8_t> pe, std::string_view name) {
    using R = Result<bool>;
    Layout layout;
    if (auto f = readLayout(pe, kExportDirectoryIndex, layout)) {
        return R::failure(*f);
    }
    if (layout.rva == 0 || layout.size == 0) {
        return false;
    }
    const auto directory = atRva(pe, layout.sections, layout.rva, kExportDirectorySize);
    if (!directory) {
        return R::failure("PE: export directory lies outside the file's sections");
    }
    // Fields 24 and 32 of the export directory hold the name count and the RVA of the table of
    // name RVAs.
    const uint32_t count = le32(*directory, 24);
    // Each name needs a 4-byte RVA in the file, so a count above size / 4 cannot be real.
    if (count > pe.size() / 4) {
        return R::failure("PE: export directory claims " + std::to_string(count) + " names, more than the file holds");
    }
    const auto names = atRva(pe, layout.sections, le32(*directory, 32), count * 4);
    if (!names && count > 0) {
        return R::failure("PE: export name table lies outside the file's sections");
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = le32(*names, std::size_t(i) * 4);
        // Reads name.size() + 1 bytes so that the terminating zero is checked too; an entry whose
        // string misses every section is skipped instead of failing.
        const auto text = atRva(pe, layout.sections, at, uint32_t(name.size() + 1));
        if (text && std::equal(name.begin(), name.end(), text->begin()) && (*text)[name.size()] == 0) {
            return true;
        }
    }
    return false;
}

// Follows the root to the type "PIPL" by name, then to the id, then to the language, and then
// reads the 16-byte data entry there; returns a copy of the bytes that entry points to.
Result<std::vector<uint8_t>> findPiplResource(std::span<const uint8_t> pe) {
    using R = Result<std::vector<uint8_t>>;
    Layout layout;
    if (auto f = readLayout(pe, kResourceDirectoryIndex, layout)) {
        return R::failure(*f);
    }
    const uint32_t resourceRva = layout.rva;
    const uint32_t resourceSize = layout.size;
    if (resourceRva == 0 || resourceSize == 0) {
        return R::failure("PE: no resource directory, so no PIPL resource");
    }
    const std::vector<Section> &sections = layout.sections;
    const auto area = atRva(pe, sections, resourceRva, resourceSize);
    if (!area) {
        return R::failure("PE: resource directory (" + std::to_string(resourceSize) + " bytes at address " +
                          std::to_string(resourceRva) + ") lies outside the file's sections");
    }

    // The root directory sits at offset 0 of the area.
    ResourceTree tree(*area);
    uint32_t names = 0, languages = 0, data = 0;
    if (auto f = tree.follow(0, {"type \"PIPL\"", std::nullopt, kTypeName}, true, names)) {
        return R::failure(*f);
    }
    if (auto f = tree.follow(names, {"PIPL resource with id 16000", kResourceId, nullptr}, true, languages)) {
        return R::failure(*f);
    }
    if (auto f =
            tree.follow(languages, {"PIPL resource 16000 in language 1033", kResourceLanguage, nullptr}, false, data)) {
        return R::failure(*f);
    }
    if (!within(data, kDataEntrySize, area->size())) {
        return R::failure("PE: resource data entry at " + std::to_string(data) + " lies outside the resource area");
    }
    // The data entry's RVA is image-relative, so atRva maps it against the whole file again; the
    // data need not lie inside the resource area.
    const uint32_t dataRva = le32(*area, data);
    const uint32_t dataSize = le32(*area, data + 4);
    const auto bytes = atRva(pe, sections, dataRva, dataSize);
    if (!bytes) {
        return R::failure("PE: PIPL resource data (" + std::to_string(dataSize) + " bytes at address " +
                          std::to_string(dataRva) + ") lies outside the file's sections");
    }
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace msv::pipl
