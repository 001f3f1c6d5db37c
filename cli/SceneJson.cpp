#include "SceneJson.h"

#include "Scene.h"

#include <cmath>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace msv::cli {

namespace {

// What the document costs as it grows, counted high: a vector's spare room and the copy it makes
// while it grows, the allocator's own bytes, and the set of keys that finds a key given twice.
constexpr unsigned long long kElementBytes = 48;    // a value in an array
constexpr unsigned long long kMemberBytes = 208;    // a key and its value in an object, with its entry in the key set
constexpr unsigned long long kContainerBytes = 64;  // an array's or object's own storage
constexpr unsigned long long kStringBytes = 64;     // a string beside its characters

// Line and column of a byte offset, for syntax errors.
std::string location(const std::string &text, size_t byte) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// True when a number's text has a digit other than 0 before its exponent: a value that read as 0
// from such a text was too small for a double.
bool nonZeroMantissa(const std::string &text) {
    for (char c : text) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

std::string mebibytes(unsigned long long bytes) { return std::to_string((bytes + (1ull << 20) - 1) >> 20) + " MiB"; }

// Builds the document from the parser's events, keeping the path to where it stands for messages.
class Builder {
public:
    Builder(SceneJson &root, const std::string &text, const std::string &source, unsigned long long budget)
        : root_(root), text_(text), source_(source), budget_(budget) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(SceneJson::number_integer_t v) { return value(v); }
    bool number_unsigned(SceneJson::number_unsigned_t v) { return value(v); }
    bool number_float(SceneJson::number_float_t v, const std::string &text) {
        // The parser refuses a number beyond a double itself (see parse_error); one below the smallest
        // it would silently make 0.
        if (v == 0 && nonZeroMantissa(text)) fail(text + " is too small for a double (it would read as 0)");
        return value(v);
    }
    bool string(std::string &v) {
        spend(kStringBytes + v.size());
        return value(std::move(v));
    }
    bool binary(SceneJson::binary_t &) { return value(nullptr); }  // JSON text has none

    bool start_object(std::size_t) { return open(false); }
    bool key(std::string &k) {
        Frame &top = frames_.back();
        top.key = k;
        if (!top.keys.insert(k).second) fail("appears twice in the same object");
        spend(kMemberBytes + 2 * k.size());
        // The set above has already refused a second key of this name, so the pair goes in directly
        // instead of through the ordered map's search of every key before it.
        auto &members = top.value->get_ref<SceneJson::object_t &>();
        members.emplace_back(std::move(k), nullptr);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(true); }
    bool end_array() { return close(); }

    template <class Exception>
    bool parse_error(std::size_t, const std::string &token, const Exception &e) {
        if constexpr (std::is_same_v<Exception, nlohmann::detail::parse_error>) {
            // The library's message starts with its own tag and position; keep only the reason.
            const std::string what = e.what();
            const auto column = what.find("column ");
            const auto colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
            const std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
            const size_t byte = e.byte > 0 ? e.byte - 1 : 0;
            throw SceneError(source_ + ": not valid JSON at " + location(text_, byte) + ": " + reason);
        } else if (e.id == 406) {
            // The only range the parser checks itself: a number beyond what a double holds.
            fail("expected a finite number, found " + token + ", too large for a double");
        } else {
            throw SceneError(source_ + ": cannot read the scene: " + e.what());
        }
    }

private:
    struct Frame {
        SceneJson *value;
        bool array;
        size_t index = 0;
        std::string key;
        std::set<std::string> keys;
    };
    SceneJson &root_;
    const std::string &text_;
    const std::string &source_;
    const unsigned long long budget_;
    unsigned long long spent_ = 0;
    std::vector<Frame> frames_;

    // Where the parser is: "layers[2].transform.position[1]".
    // Appended piece by piece: GCC 12 misreads `"[" + std::string` as an overlapping copy.
    std::string path() const {
        std::string out;
        for (const Frame &f : frames_) {
            if (f.array) {
                out += '[';
                out += std::to_string(f.index);
                out += ']';
            } else if (!f.keys.empty()) {
                if (!out.empty()) out += '.';
                out += f.key;
            }
        }
        return out;
    }

    [[noreturn]] void fail(const std::string &what) const {
        const std::string field = path();
        throw SceneError(source_ + ": " + (field.empty() ? "" : field + ": ") + what);
    }

    void spend(unsigned long long bytes) {
        spent_ += bytes;
        if (budget_ && spent_ > budget_)
            throw SceneError(source_ + ": reading the scene would take more than " + mebibytes(budget_) +
                             ", more than the memory limit leaves for it (--max-memory)");
    }

    // Where the next value goes: the root, the end of the open array, or the open object's last key.
    SceneJson &place(SceneJson &&v) {
        if (frames_.empty()) return root_ = std::move(v);
        Frame &top = frames_.back();
        if (top.array) {
            spend(kElementBytes);
            auto &elements = top.value->get_ref<SceneJson::array_t &>();
            elements.push_back(std::move(v));
            return elements.back();
        }
        auto &members = top.value->get_ref<SceneJson::object_t &>();
        return members.back().second = std::move(v);
    }

    // An array's index is the place of the value being read, so it moves on once that value is complete.
    void next() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    }

    bool value(SceneJson &&v) {
        place(std::move(v));
        next();
        return true;
    }

    bool open(bool array) {
        if (frames_.size() >= kMaxJsonDepth)
            fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels of arrays and objects");
        spend(kContainerBytes);
        SceneJson &container = place(array ? SceneJson::array() : SceneJson::object());
        frames_.push_back({&container, array, 0, {}, {}});
        return true;
    }

    bool close() {
        frames_.pop_back();
        next();
        return true;
    }
};

}  // namespace

SceneJson parseSceneJson(const std::string &text, const std::string &source, unsigned long long memoryBudget) {
    SceneJson root;
    Builder builder(root, text, source, memoryBudget);
    try {
        SceneJson::sax_parse(text, &builder);
    } catch (const SceneJson::exception &e) {
        throw SceneError(source + ": cannot read the scene: " + e.what());
    }
    return root;
}

}  // namespace msv::cli
