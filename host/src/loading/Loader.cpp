// Loading an effect: its property list first, then the library and its entry point.
#include "HostImpl.h"

#include "loading/PluginList.h"

#include <dlfcn.h>

namespace msv::host {

// The checks run in this order: the file exists, the list reads, the kind matches, an entry point
// is named. The first one to fail throws.
msv::pipl::PiplRecord readPluginList(const std::filesystem::path &file, const std::string &kind,
                                     const char *kindName) {
    const std::string path = file.string();
    if (!std::filesystem::exists(file)) throw HostError(path + ": no such file");
    auto list = msv::pipl::readPipl(file);
    if (!list) {
        const std::string &msg = list.error();
        // rfind(path, 0) == 0 tests whether the reader's message already starts with the path, so
        // the path is never prefixed twice.
        throw HostError(msg.rfind(path, 0) == 0 ? msg : path + ": " + msg);
    }
    const msv::pipl::PiplRecord &rec = *list;
    if (rec.kind != kind) {
        throw HostError(path + ": the property list's kind is \"" + rec.kind + "\", not " + kindName + " (\"" +
                        kind + "\")");
    }
    if (rec.entryPoint.empty()) throw HostError(path + ": the property list names no entry point under \"8664\"");
    return rec;
}

InstalledEffect &HostImpl::load(const std::filesystem::path &file) {
    const std::string path = file.string();
    const msv::pipl::PiplRecord rec = readPluginList(file, msv::pipl::kEffectKind, "an effect");
    // A duplicate match name is refused before dlopen, so no library is opened for it.
    for (const auto &e : effects) {
        if (e->matchName() == rec.matchName) {
            throw HostError(path + ": an effect with match name \"" + rec.matchName + "\" is installed already");
        }
    }

    // RTLD_NOW resolves every symbol now, so unresolved ones fail here rather than on a later
    // call. RTLD_LOCAL keeps the library's symbols from resolving other libraries' references.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        throw HostError(path + ": cannot load the library: " + (why ? why : "unknown reason"));
    }
    void *entry = dlsym(library, rec.entryPoint.c_str());
    if (!entry) {
        // The library is closed again, so a failed load leaves nothing open.
        dlclose(library);
        throw HostError(path + ": the library has no entry point \"" + rec.entryPoint + "\"");
    }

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
    // Parameter 0 is always the input layer. This is why the arbitrary-data loops start at index
    // 1.
    PF_ParamDef input{};
    input.param_type = PF_Param_LAYER;
    e->defs_.push_back(input);
    effects.push_back(std::move(e));
    return *effects.back();
}

// After the erase the InstalledEffect is destroyed, so `effect` and any reference a caller holds
// to it must not be used once this returns.
void HostImpl::unload(InstalledEffect &effect) {
    // Instances first (sequence set-down), then global set-down, then the library.
    for (Composition *comp : project.compositions()) {
        for (int i = 1; i <= comp->layerCount(); ++i) {
            auto &list = comp->layer(i).effectList();
            // The list is walked from the end because remove() takes entries out of it; lower
            // indices stay valid.
            for (std::size_t k = list.size(); k-- > 0;) {
                if (&list[k]->installed() == &effect) remove(*list[k]);
            }
        }
    }
    disposeArbitraryDefaults(effect);
    // Global set-down is sent only to an effect whose global set-up ran.
    if (effect.setUp_) run(effect, PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr, {});
    releaseHandlesOf(&effect, true);
    if (effect.library_) dlclose(effect.library_);
    effect.library_ = nullptr;
    effect.entry_ = nullptr;
    effects.erase(std::remove_if(effects.begin(), effects.end(), [&](const auto &p) { return p.get() == &effect; }),
                  effects.end());
    // What was obtained outside any command is held for a plug-in's lifetime: due back by the last unload.
    if (effects.empty()) checkHoldings(who(nullptr), outside);
}

}  // namespace msv::host
