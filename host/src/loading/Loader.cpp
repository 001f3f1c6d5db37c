// Loading a plug-in: its property list first, then the library and its entry point; then an effect's record.
#include "HostImpl.h"

#include "loading/PluginList.h"
#include "msv_pipl/Builder.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fstream>
#include <iterator>
#else
#include <dlfcn.h>
#endif

namespace msv::host {

namespace {

#if defined(_WIN32)

std::string lastWindowsError() {
    const DWORD code = GetLastError();
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string why(text, n);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.')) why.pop_back();
    return "error " + std::to_string(code) + (why.empty() ? "" : " (" + why + ")");
}

// What Windows' own resource functions find, the file mapped as data so that none of its code runs.
// The host trusts a list only when this agrees with the bytes read from the file.
std::vector<uint8_t> windowsPiplResource(const std::filesystem::path &file) {
    const std::string path = file.string();
    HMODULE data =
        LoadLibraryExW(file.wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!data) throw HostError(path + ": cannot map the file for its resources: " + lastWindowsError());
    struct Release {
        HMODULE m;
        ~Release() { FreeLibrary(m); }
    } release{data};
    HRSRC found =
        FindResourceExW(data, L"PIPL", MAKEINTRESOURCEW(msv::pipl::kResourceId), msv::pipl::kResourceLanguage);
    if (!found) throw HostError(path + ": Windows finds no PIPL resource 16000 in language 1033");
    const DWORD size = SizeofResource(data, found);
    HGLOBAL loaded = LoadResource(data, found);
    const void *bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) throw HostError(path + ": cannot read the PIPL resource: " + lastWindowsError());
    const auto *begin = static_cast<const uint8_t *>(bytes);
    return std::vector<uint8_t>(begin, begin + size);
}

// Loading a DLL runs its initialisation; one that lacks its entry point is refused before that.
void requireExport(const std::filesystem::path &file, const std::string &entry) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto exported = msv::pipl::peExports(bytes, entry);
    if (!exported) throw HostError(file.string() + ": " + exported.error());
    if (!*exported) throw HostError(file.string() + ": the library has no entry point \"" + entry + "\"");
}

void *openLibrary(const std::filesystem::path &file) {
    HMODULE module = LoadLibraryW(file.wstring().c_str());
    if (!module) throw HostError(file.string() + ": cannot load the library: " + lastWindowsError());
    return reinterpret_cast<void *>(module);
}

void *findEntry(void *library, const std::string &name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

void closeLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

void *openLibrary(const std::filesystem::path &file) {
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        throw HostError(file.string() + ": cannot load the library: " + (why ? why : "unknown reason"));
    }
    return library;
}

void *findEntry(void *library, const std::string &name) { return dlsym(library, name.c_str()); }

void closeLibrary(void *library) { dlclose(library); }

#endif

}  // namespace

PluginLibrary openPluginLibrary(const std::filesystem::path &file, const std::string &entryPoint) {
    void *library = openLibrary(file);
    void *entry = findEntry(library, entryPoint);
    if (!entry) {
        closeLibrary(library);
        throw HostError(file.string() + ": the library has no entry point \"" + entryPoint + "\"");
    }
    return {library, entry};
}

void closePluginLibrary(void *library) { closeLibrary(library); }

msv::pipl::PiplRecord readPluginList(const std::filesystem::path &file, const std::string &kind, const char *kindName) {
    const std::string path = file.string();
    if (!std::filesystem::exists(file)) throw HostError(path + ": no such file");
    auto list = msv::pipl::readPipl(file);
    if (!list) {
        const std::string &msg = list.error();
        throw HostError(msg.rfind(path, 0) == 0 ? msg : path + ": " + msg);
    }
#if defined(_WIN32)
    if (windowsPiplResource(file) != *msv::pipl::readPiplSection(file)) {
        throw HostError(path + ": the PIPL resource Windows finds differs from the one in the file");
    }
    requireExport(file, list->entryPoint);
#endif
    const msv::pipl::PiplRecord &rec = *list;
    if (rec.kind != kind) {
        throw HostError(path + ": the property list's kind is \"" + rec.kind + "\", not " + kindName + " (\"" + kind +
                        "\")");
    }
    if (rec.entryPoint.empty()) throw HostError(path + ": the property list names no entry point under \"8664\"");
    return rec;
}

InstalledEffect &HostImpl::load(const std::filesystem::path &file) {
    const std::string path = file.string();
    const msv::pipl::PiplRecord rec = readPluginList(file, msv::pipl::kEffectKind, "an effect");
    for (const auto &e : effects) {
        if (e->matchName() == rec.matchName) {
            throw HostError(path + ": an effect with match name \"" + rec.matchName + "\" is installed already");
        }
    }

    const auto [library, entry] = openPluginLibrary(file, rec.entryPoint);
    auto e = std::make_unique<InstalledEffect>();
    e->file_ = file;
    e->kind_ = rec.kind;
    e->name_ = rec.name;
    e->category_ = rec.category;
    e->matchName_ = rec.matchName;
    e->entryPoint_ = rec.entryPoint;
    e->version_ = rec.version;
    e->outFlags_ = static_cast<PF_OutFlags>(rec.outFlags);
    e->outFlags2_ = static_cast<PF_OutFlags2>(rec.outFlags2);
    e->specVersion_ = {static_cast<A_short>(rec.specMajor), static_cast<A_short>(rec.specMinor)};
    e->key_ = ++lastKey;
    e->library_ = library;
    e->entry_ = reinterpret_cast<PF_EffectEntryFunc>(entry);
    PF_ParamDef input{};
    input.param_type = PF_Param_LAYER;
    e->defs_.push_back(input);
    effects.push_back(std::move(e));
    return *effects.back();
}

void HostImpl::unload(InstalledEffect &effect) {
    // Instances first (sequence set-down), then global set-down, then the library.
    for (Composition *comp : project.compositions()) {
        for (int i = 1; i <= comp->layerCount(); ++i) {
            auto &list = comp->layer(i).effectList();
            for (std::size_t k = list.size(); k-- > 0;) {
                if (&list[k]->installed() == &effect) remove(*list[k]);
            }
        }
    }
    disposeArbitraryDefaults(effect);
    if (effect.setUp_) run(effect, PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr, {});
    handles.disposeWhere([&](const HandleRecord &r) { return r.owner == &effect; },
                         [&](const HandleRecord &r) {
                             problem(effect.name() + ": " + (r.aegp ? "AEGP memory" : "memory") + " handle of " +
                                     std::to_string(r.size) + " bytes still alive when the plug-in was unloaded");
                         });
    if (effect.library_) closePluginLibrary(effect.library_);
    effect.library_ = nullptr;
    effect.entry_ = nullptr;
    effects.erase(std::remove_if(effects.begin(), effects.end(), [&](const auto &p) { return p.get() == &effect; }),
                  effects.end());
    // What was obtained outside any command is held for a plug-in's lifetime: due back by the last unload.
    if (effects.empty()) checkHoldings(who(nullptr), outside);
}

}  // namespace msv::host
