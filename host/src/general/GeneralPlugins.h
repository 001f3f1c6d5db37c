// The host's side of general plug-ins: the plug-ins it started, its menus and commands, the
// collections it handed out, and the call scope every entry and hook call runs in.
#pragma once

#include "HostImpl.h"

#include <deque>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace msv::host {

struct CollectionRecord {
    std::vector<AEGP_CollectionItemV2> items;
    bool disposed = false;
    std::uint64_t command = 0;  // serial of the call that made it
};

extern template class ReferenceTable<CollectionRecord>;

struct GeneralState {
    explicit GeneralState(HostImpl &host);
    ~GeneralState();

    HostImpl &host;
    std::vector<std::unique_ptr<GeneralPlugin>> plugins;  // in load order
    std::vector<MenuCommand> commands;                    // every menu's commands, each menu in its order
    AEGP_Command lastCommand = 9999;
    int zeroIdsLeft = 0;                // unique-command calls still to answer with id 0
    std::vector<AEGP_Command> hostRun;  // the host's own commands run so far
    ReferenceTable<CollectionRecord> collections{host, {"collection", "a", "collection", "AEGP_DisposeCollection"}};

    GeneralPlugin *byId(AEGP_PluginID id) const;
    MenuCommand *command(AEGP_Command id);
    // The plug-in whose entry or hook is running, if any.
    GeneralPlugin *callingPlugin() const;

    // Runs one entry or hook call inside its own scope: what the call leaves behind (stream and effect
    // references, collections, open undo groups) is a strict problem; suites it keeps count against the
    // plug-in until it quits.
    A_Err call(GeneralPlugin &plugin, const char *what, const std::function<A_Err()> &fn);

    void addCommandHook(GeneralPlugin &p, AEGP_HookPriority priority, AEGP_Command command, AEGP_CommandHook hook,
                        AEGP_CommandRefcon refcon) {
        p.commandHooks_.push_back({priority, command, hook, refcon});
    }
    void addMenuHook(GeneralPlugin &p, AEGP_UpdateMenuHook hook, AEGP_UpdateMenuRefcon refcon) {
        p.menuHooks_.emplace_back(hook, refcon);
    }
    void addDeathHook(GeneralPlugin &p, AEGP_DeathHook hook, AEGP_DeathRefcon refcon) {
        p.deathHooks_.emplace_back(hook, refcon);
    }
    void addIdleHook(GeneralPlugin &p, AEGP_IdleHook hook, AEGP_IdleRefcon refcon) {
        p.idleHooks_.emplace_back(hook, refcon);
    }

    GeneralPlugin &load(const std::filesystem::path &file);
    void quit();
    void updateMenus();
    CommandOutcome run(AEGP_Command id);
    A_long idle();
};

}  // namespace msv::host
