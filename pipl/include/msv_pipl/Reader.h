// Reads property lists back: finds the ".pipl" section of a Linux plug-in or the "PIPL" resource
// of a Windows one (.aex) and parses the list, as the host does before it loads a library. Every function returns a
// Result: either the value or a message that names what was wrong. Nothing is read outside the bytes given, and no
// exception leaves these functions except std::bad_alloc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace msv::pipl {

struct PiplError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A value or the message of the failure that prevented it. value() on a failure throws PiplError
// carrying the message.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    static Result failure(std::string message) { return Result(Failure{std::move(message)}); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & {
        check();
        return std::get<0>(state_);
    }
    T &value() & {
        check();
        return std::get<0>(state_);
    }
    T &&value() && {
        check();
        return std::get<0>(std::move(state_));
    }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    // Empty when ok().
    const std::string &error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).message;
    }

private:
    struct Failure {
        std::string message;
    };
    explicit Result(Failure f) : state_(std::move(f)) {}
    void check() const {
        if (!ok()) {
            throw PiplError(std::get<1>(state_).message);
        }
    }
    std::variant<T, Failure> state_;
};

inline constexpr char kEffectKind[] = "eFKT";
inline constexpr char kGeneralPluginKind[] = "AEgx";

// One property as stored: codes as text in reading order ("8BIM", "name"), the data without padding.
struct Property {
    std::string vendor;
    std::string key;
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

// What the host needs from a list. Fields a kind does not carry stay empty or 0: a general
// plug-in ("AEgx") has no match name, interface or API version, info, or flags.
struct PiplRecord {
    std::string kind;             // "eFKT" or "AEgx"
    std::string name;             // "name"
    std::string category;         // "catg"
    std::string matchName;        // "eMNA"
    std::string entryPoint;       // "8664"
    uint16_t interfaceMajor = 0;  // "ePVR"
    uint16_t interfaceMinor = 0;
    uint16_t specMajor = 0;  // "eSVR"
    uint16_t specMinor = 0;
    uint32_t version = 0;              // "eVER", or "vers" for a general plug-in
    uint16_t info = 0;                 // "eINF"
    uint32_t outFlags = 0;             // "eGLO"
    uint32_t outFlags2 = 0;            // "eGL2"
    uint32_t aeFlags = 0;              // "aeFL"
    std::vector<Property> properties;  // every property in file order, unknown keys included

    bool isEffect() const { return kind == kEffectKind; }
};

// Parses a list. Refuses a truncated header, a count the data cannot hold, a property or its
// padding running past the end, bytes after the last property, a vendor other than "8BIM", a key
// that appears twice, a kind other than "eFKT" / "AEgx", a missing required property, data of the
// wrong size, a Pascal string longer than its data and an entry point without terminator.
Result<PiplRecord> parsePipl(std::span<const uint8_t> bytes);

// The contents of the one ".pipl" section of an ELF64 little-endian file image.
Result<std::vector<uint8_t>> findPiplSection(std::span<const uint8_t> elf);

// The bytes of the "PIPL" resource, id 16000, language 1033, of a PE file image (32 or 64 bits).
// Refuses truncated headers, offsets and sizes outside the file or the resource area, a loop in
// the resource tree and a missing resource, with a message that names which.
Result<std::vector<uint8_t>> findPiplResource(std::span<const uint8_t> pe);

// Whether a PE file image exports a function by that name, read from its export table, so that a
// library that lacks its entry point is refused before any of its code runs.
Result<bool> peExports(std::span<const uint8_t> pe, std::string_view name);

// The list's bytes of a file image: the PE resource of a Windows DLL ("MZ"), else the ELF section.
Result<std::vector<uint8_t>> findPiplBytes(std::span<const uint8_t> image);

// The same, reading the file; messages start with the path.
Result<std::vector<uint8_t>> readPiplSection(const std::filesystem::path &file);

// readPiplSection, then parsePipl.
Result<PiplRecord> readPipl(const std::filesystem::path &file);

}  // namespace msv::pipl
