// General plug-ins: loading and starting them, their hooks, the host's menus and the commands in them.
#include "general/GeneralPlugins.h"

#include "loading/PluginList.h"

#include <algorithm>
#include <climits>

namespace msv::host {

// Counts registrations, not distinct hooks: the lists accept the same hook twice, and each entry
// counts once.
int GeneralPlugin::hookCount() const {
    return static_cast<int>(commandHooks_.size() + menuHooks_.size() + deathHooks_.size() + idleHooks_.size());
}

// Both host commands are entered with a null owner. That null owner is what run() and quit() test:
// quit() keeps these commands, and run() performs them itself when no hook claims them.
GeneralState::GeneralState(HostImpl &h) : host(h) {
    // The host's own commands live in the same model as the plug-ins'.
    commands.push_back({AEGP_Command_UNDO, "Undo", AEGP_Menu_EDIT, true, nullptr});
    commands.push_back({AEGP_Command_REVEAL_IN_TIMELINE, "Reveal Selected Layers", AEGP_Menu_LAYER, true, nullptr});
}

GeneralState::~GeneralState() = default;

// The search runs in load order and skips dead plug-ins. After quit() every plug-in is dead, so
// each id then yields nullptr, even though the plug-ins stay listed.
GeneralPlugin *GeneralState::byId(AEGP_PluginID id) const {
    for (const auto &p : plugins) {
        if (p->pluginId_ == id && !p->dead_) return p.get();
    }
    return nullptr;
}

MenuCommand *GeneralState::command(AEGP_Command id) {
    for (auto &c : commands) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// The search walks the context stack from the innermost call outwards. A context without a
// plug-in, nested inside a plug-in's call, therefore still answers with that plug-in. With no
// plug-in call under way the result is nullptr.
GeneralPlugin *GeneralState::callingPlugin() const {
    for (auto it = host.contexts.rbegin(); it != host.contexts.rend(); ++it) {
        if ((*it)->plugin) return (*it)->plugin;
    }
    return nullptr;
}

// The context is pushed only for the length of fn. After fn returns, the held suites go back to
// the plug-in, the end-of-call checks run, and leftover collections are reported. The context is
// then popped and retired. Failures and exceptions go through the same steps.
A_Err GeneralState::call(GeneralPlugin &plugin, const char *what, const std::function<A_Err()> &fn) {
    auto ctx = std::make_unique<CommandContext>();
    ctx->host = &host;
    ctx->plugin = &plugin;
    ctx->label = plugin.name_ + " " + what;
    // Each call gets a new serial from the host's counter. Collections made during the call carry
    // it, which is how the sweep below tells this call's collections from older ones.
    ctx->serial = ++host.lastSerial;
    // Seeding the context with the suites the plug-in already holds lets a release in this call
    // balance an acquire from an earlier one.
    ctx->held.suites = plugin.heldSuites_;
    ctx->undoDepthAtStart = host.project.undoDepth();
    ctx->quietDepthAtStart = host.quietDepth;
    // This scope object lives until call() returns, so it covers the checks and the retiring as
    // well as fn.
    const ActiveHostScope answering(&host);
    host.contexts.push_back(ctx.get());
    A_Err err = A_Err_NONE;
    // Any exception from the plug-in is caught here and becomes A_Err_GENERIC with a problem. The
    // cleanup below then still runs and the context is still popped.
    try {
        err = fn();
    } catch (...) {
        host.problem(ctx->label + ": an exception left the plug-in");
        err = A_Err_GENERIC;
    }
    // Suites a general plug-in keeps are its own until it quits; everything else ends with the call.
    plugin.heldSuites_ = std::move(ctx->held.suites);
    // The context's list is cleared after the move so that the checks that follow see no suites
    // left on the context; they now count against the plug-in.
    ctx->held.suites.clear();
    host.endOfCommandChecks(*ctx);
    // A collection made in this call and not disposed is reported once and then marked disposed,
    // so no later call's sweep reports it again.
    collections.forEach([&](CollectionRecord &c) {
        if (c.command == ctx->serial && !c.disposed) {
            host.problem(ctx->label + ": collection not disposed");
            c.disposed = true;
        }
    });
    // The context is popped only after the checks, so it is still the innermost one, and
    // callingPlugin() still finds this plug-in while they run.
    host.contexts.pop_back();
    host.retire(std::move(ctx));
    plugin.lastResult_ = err;
    // The applied controls are rebuilt after every call, including failed ones.
    host.buildAppliedControls();
    return err;
}

// readPluginList and openPluginLibrary throw before anything is registered. Once they pass, the
// plug-in is listed before its entry runs, so byId() already finds it from inside the entry. Ids
// come from a counter and are never reused.
GeneralPlugin &GeneralState::load(const std::filesystem::path &file) {
    const msv::pipl::PiplRecord rec = readPluginList(file, msv::pipl::kGeneralPluginKind, "a general plug-in");
    const auto [library, entry] = openPluginLibrary(file, rec.entryPoint);
    auto owned = std::make_unique<GeneralPlugin>();
    GeneralPlugin &p = *owned;
    p.file_ = file;
    p.name_ = rec.name;
    p.entryPoint_ = rec.entryPoint;
    p.library_ = library;
    p.pluginId_ = ++host.lastPluginId;
    plugins.push_back(std::move(owned));

    auto start = reinterpret_cast<AEGP_PluginInitFuncPrototype>(entry);
    AEGP_GlobalRefcon refcon = nullptr;
    // Only the reports added during start-up are kept. Example: with 3 reports before and 5 after,
    // startReports_ receives the last two.
    const std::size_t reportsBefore = host.project.reports().size();
    p.startResult_ = call(p, "entry", [&] {
        const A_Err err =
            start(&host.suites.basic, host.options.appMajorVersion, host.options.appMinorVersion, p.pluginId_, &refcon);
        // Known before the entry's checks: the record it hands over may stay locked.
        p.refcon_ = refcon;
        return err;
    });
    // A failed start-up leaves the plug-in loaded with whatever it registered.
    p.refcon_ = refcon;
    const auto &reports = host.project.reports();
    p.startReports_.assign(reports.begin() + static_cast<std::ptrdiff_t>(reportsBefore), reports.end());
    return p;
}

// Death hooks run only for plug-ins still alive, and each plug-in is then marked dead. A second
// quit() finds empty hook lists and a null library, so it runs no hooks and closes nothing again.
void GeneralState::quit() {
    for (auto &owned : plugins) {
        GeneralPlugin &p = *owned;
        if (!p.dead_) {
            // The loop iterates a copy of the list, so a hook that registers another hook cannot
            // invalidate it. A hook added this way does not run in this pass.
            const auto hooks = p.deathHooks_;
            for (const auto &[hook, refcon] : hooks) {
                call(p, "death hook", [&, hook = hook, refcon = refcon] { return hook(p.refcon_, refcon); });
            }
            p.dead_ = true;
        }
        for (const auto &[suite, count] : p.heldSuites_) {
            if (count > 0) {
                // The key is the suite's name and version; the count is the number of acquires
                // still outstanding.
                host.problem(p.name_ + ": \"" + suite.first + "\" " + std::to_string(suite.second) +
                             " still held when the host quit");
            }
        }
        p.heldSuites_.clear();
        // Every handle still recorded against the plug-in is disposed, and each one is reported
        // with its label and size.
        host.handles.disposeWhere([&](const HandleRecord &r) { return r.plugin == &p; },
                                  [&](const HandleRecord &r) {
                                      host.problem(p.name_ + ": memory handle \"" + r.what + "\" of " +
                                                   std::to_string(r.size) + " bytes still alive when the host quit");
                                  });
        p.commandHooks_.clear();
        p.menuHooks_.clear();
        p.deathHooks_.clear();
        p.idleHooks_.clear();
        if (p.library_) closePluginLibrary(p.library_);
        p.library_ = nullptr;
    }
    // Only plug-in-owned commands are removed; Undo and Reveal Selected Layers stay.
    commands.erase(std::remove_if(commands.begin(), commands.end(), [](const MenuCommand &c) { return c.owner; }),
                   commands.end());
    // The plug-ins stay listed, dead, so that what a caller holds of them stays readable.
}

// Menu hooks run for each plug-in in load order, over a copy of each list, with 0 as the third
// argument. Dead plug-ins have empty lists, so nothing runs for them.
void GeneralState::updateMenus() {
    for (auto &owned : plugins) {
        GeneralPlugin &p = *owned;
        const auto hooks = p.menuHooks_;
        for (const auto &[hook, refcon] : hooks) {
            call(p, "update-menu hook", [&, hook = hook, refcon = refcon] { return hook(p.refcon_, refcon, 0); });
        }
    }
}

// run() itself does not look at enabled; only chooseMenuCommand refuses a disabled command. An
// unknown id returns with found false, and id 0 returns before any hook or undo group.
CommandOutcome GeneralState::run(AEGP_Command id) {
    CommandOutcome out;
    const MenuCommand *mc = command(id);
    out.found = mc != nullptr;
    out.enabled = mc && mc->enabled;
    if (!mc || id == 0) return out;
    const std::string text = mc->text;
    const std::size_t reportsBefore = host.project.reports().size();
    // A command is one undo step; undo itself is not.
    const bool grouped = id != AEGP_Command_UNDO;
    if (grouped) host.project.beginCommandGroup(text);
    // One pass walks the plug-ins in load order and runs the hooks of the given priority for this
    // id or for AEGP_Command_ALL. The first hook that sets handled ends the pass, and its error
    // becomes the outcome's. Because both loops test out.handled, AfterAE hooks run only when
    // neither a BeforeAE hook nor the host handled the command.
    auto runHooks = [&](AEGP_HookPriority priority) {
        for (std::size_t i = 0; i < plugins.size() && !out.handled; ++i) {
            GeneralPlugin &p = *plugins[i];
            const auto hooks = p.commandHooks_;
            for (const auto &reg : hooks) {
                if (reg.priority != priority || (reg.command != AEGP_Command_ALL && reg.command != id)) continue;
                A_Boolean handled = 0;
                const A_Err err = call(p, "command hook", [&] {
                    return reg.hook(p.refcon_, reg.refcon, id, priority, out.handled, &handled);
                });
                if (handled) {
                    out.handled = true;
                    out.err = err;
                    break;
                }
                // Errors from hooks that did not handle the command keep only the first one. A
                // later handling hook still replaces it with its own.
                if (err && !out.err) out.err = err;
            }
        }
    };
    runHooks(AEGP_HP_BeforeAE);
    if (!out.handled && !mc->owner) {
        if (id == AEGP_Command_UNDO) {
            // Undo is performed only when no undo group is open.
            if (host.project.undoDepth() == 0) host.project.undo();
        }
        // Host commands are recorded in the order run, for hostCommandsRun().
        hostRun.push_back(id);
        out.handled = true;
    }
    runHooks(AEGP_HP_AfterAE);
    if (grouped) host.project.endUndoGroup();
    const auto &reports = host.project.reports();
    out.reports.assign(reports.begin() + static_cast<std::ptrdiff_t>(reportsBefore), reports.end());
    return out;
}

// The result is the smallest sleep any idle hook asked for, or -1 when no hook ran. Example: hooks
// asking 50 and 10 give 10. Each hook starts at 0, so a hook that writes nothing forces 0.
A_long GeneralState::idle() {
    A_long sleep = -1;
    for (auto &owned : plugins) {
        GeneralPlugin &p = *owned;
        const auto hooks = p.idleHooks_;
        for (const auto &[hook, refcon] : hooks) {
            A_long asked = 0;
            call(p, "idle hook", [&, hook = hook, refcon = refcon] { return hook(p.refcon_, refcon, &asked); });
            if (sleep < 0 || asked < sleep) sleep = asked;
        }
    }
    return sleep;
}

// ---- Host ---------------------------------------------------------------------------------------------

GeneralPlugin &Host::loadGeneralPlugin(const std::filesystem::path &file) { return impl_->general->load(file); }

// Files are sorted by path, so the load order does not depend on the directory's order. Errors are
// collected as messages rather than thrown. A missing folder still throws from
// std::filesystem::directory_iterator.
std::vector<std::string> Host::loadPlugins(const std::filesystem::path &folder) {
    std::vector<std::string> messages;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == kPluginExtension) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::filesystem::path> general;
    for (const auto &f : files) {
        auto list = msv::pipl::readPipl(f);
        if (!list) {
            messages.push_back(list.error());
            continue;
        }
        if (list->kind == msv::pipl::kGeneralPluginKind) {
            general.push_back(f);
            continue;
        }
        try {
            loadEffect(f);
        } catch (const HostError &e) {
            messages.push_back(e.what());
        }
    }
    // Effects first, so that a general plug-in finds them among the installed effects as it starts.
    for (const auto &f : general) {
        try {
            loadGeneralPlugin(f);
        } catch (const HostError &e) {
            messages.push_back(e.what());
        }
    }
    return messages;
}

// Dead plug-ins are included, in load order.
std::vector<GeneralPlugin *> Host::generalPlugins() const {
    std::vector<GeneralPlugin *> out;
    for (const auto &p : impl_->general->plugins) out.push_back(p.get());
    return out;
}

void Host::quit() { impl_->general->quit(); }

void Host::updateMenus() { impl_->general->updateMenus(); }

// Commands come out in the model's order, which is the menu's order.
std::vector<MenuCommand> Host::menu(AEGP_MenuID menu) const {
    std::vector<MenuCommand> out;
    for (const auto &c : impl_->general->commands) {
        if (c.menu == menu) out.push_back(c);
    }
    return out;
}

// When two commands share a text, the first one listed is returned.
const MenuCommand *Host::findCommand(std::string_view text) const {
    for (const auto &c : impl_->general->commands) {
        if (c.text == text) return &c;
    }
    return nullptr;
}

const MenuCommand *Host::findCommand(AEGP_Command id) const { return impl_->general->command(id); }

CommandOutcome Host::runCommand(AEGP_Command id) { return impl_->general->run(id); }

// Menu hooks run first, so plug-ins can enable or disable commands before the check. A disabled
// command returns found true and handled false without running.
CommandOutcome Host::chooseMenuCommand(std::string_view text) {
    updateMenus();
    const MenuCommand *c = findCommand(text);
    CommandOutcome out;
    if (!c) return out;
    out.found = true;
    if (!c->enabled) return out;
    return runCommand(c->id);
}

const std::vector<AEGP_Command> &Host::hostCommandsRun() const { return impl_->general->hostRun; }

A_long Host::idle() { return impl_->general->idle(); }

void Host::handOutZeroCommandIds(int count) { impl_->general->zeroIdsLeft = count; }

}  // namespace msv::host
