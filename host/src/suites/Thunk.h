// Every host call a plug-in can make goes through one wrapper: it records a trace entry (when tracing
// is on), consults the fault plan, and only then runs the host's implementation. Each suite version
// gets its own instantiation, so the trace names the suite and version of every call.
#pragma once

#include "HostImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace msv::host {

template <std::size_t N>
struct FixedString {
    char text[N];
    constexpr FixedString(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

inline std::string formatArg(const char *s) {
    if (!s) return "null";
    std::string text(s, strnlen(s, 80));
    return "\"" + text + "\"";
}

template <class T>
std::string formatArg(const T &v) {
    if constexpr (std::is_same_v<T, bool>) {
        return v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return std::to_string(static_cast<long long>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(v));
        return buf;
    } else if constexpr (std::is_pointer_v<T>) {
        if (!v) return "null";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", reinterpret_cast<const void *>(v));
        return buf;
    } else {
        return "{...}";
    }
}

template <class... A>
std::string formatArgs(const A &...args) {
    std::string out;
    ((out += (out.empty() ? "" : ", ") + formatArg(args)), ...);
    return out;
}

template <class R>
long traceResult(const R &r) {
    if constexpr (std::is_pointer_v<R>) {
        return r ? 1 : 0;
    } else if constexpr (std::is_integral_v<R>) {
        return static_cast<long>(r);
    } else {
        return 0;
    }
}

template <class R>
R failedResult(A_Err err) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else if constexpr (std::is_integral_v<R>) {
        return static_cast<R>(err);
    } else {
        return R{};
    }
}

// Calls returning a value that is neither an error code nor a pointer (the math functions) cannot fail.
template <class R>
constexpr CallResult resultKind() {
    if constexpr (std::is_pointer_v<R>) {
        return CallResult::kPointer;
    } else if constexpr (std::is_integral_v<R>) {
        return CallResult::kError;
    } else {
        return CallResult::kNone;
    }
}

template <FixedString Suite, int Version, FixedString Function, auto Impl>
struct Thunk;

template <FixedString Suite, int Version, FixedString Function, class R, class... A, R (*Impl)(HostImpl &, A...)>
struct Thunk<Suite, Version, Function, Impl> {
    static R call(A... args) {
        HostImpl *host = activeHost();
        if (!host) return failedResult<R>(A_Err_GENERIC);
        const bool tracing = host->trace.enabled();
        std::string text;
        if (tracing) text = formatArgs(args...);
        auto record = [&](long result) {
            if (tracing) {
                host->trace.record({std::string(Suite.view()), Version, std::string(Function.view()), std::move(text),
                                    result, resultKind<R>()});
            }
        };
        if (const A_Err err = host->faults.check(Suite.view(), Version, Function.view())) {
            record(err);
            return failedResult<R>(err);
        }
        if constexpr (std::is_void_v<R>) {
            Impl(*host, args...);
            record(0);
        } else {
            R result = Impl(*host, args...);
            record(traceResult(result));
            return result;
        }
    }
};

}  // namespace msv::host

// Fills one slot of a suite table with the traced wrapper of impl::<slot>.
#define MSV_SLOT(table, suite, version, slot) \
    (table).slot = &::msv::host::Thunk<suite, version, #slot, &impl::slot>::call
