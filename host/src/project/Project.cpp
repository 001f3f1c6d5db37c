// The project: its items and compositions, and the undo history of its edits.
#include "msv_host/Project.h"

#include <algorithm>
#include <utility>

namespace msv::host {

// ---- Project ---------------------------------------------------------------------------------

Project::Project() = default;
Project::~Project() = default;

// The composition needs its item at construction, but the item also needs the composition's
// pointer. So the item is made first and then reassigned with the same id and the composition.
Composition &Project::addComposition(const CompSpec &spec) {
    auto item = std::make_unique<Item>(nextId(), nullptr);
    auto comp = std::make_unique<Composition>(*this, *item, spec);
    // The item and its composition point at each other.
    *item = Item(item->id(), comp.get());
    item->type = AEGP_ItemType_COMP;
    item->name = spec.name;
    item->width = spec.width;
    item->height = spec.height;
    item->pixelAspect = spec.pixelAspect;
    markLive(item.get());
    markLive(comp.get());
    items_.push_back(std::move(item));
    comps_.push_back(std::move(comp));
    // The first composition added becomes the active item, but only while there is none. Later
    // additions never change it.
    if (!activeItem_) activeItem_ = items_.back().get();
    return *comps_.back();
}

// Names are not checked for duplicates: two layers asking for the same source name get two
// separate items.
Item &Project::addFootageItem(std::string itemName, A_long width, A_long height) {
    auto item = std::make_unique<Item>(nextId(), nullptr);
    item->type = AEGP_ItemType_FOOTAGE;
    item->name = std::move(itemName);
    item->width = width;
    item->height = height;
    markLive(item.get());
    items_.push_back(std::move(item));
    return *items_.back();
}

// Returns an empty TakenComp, changing nothing, when the composition is not in the project.
// Otherwise the composition keeps its layers, but they, the composition and its item are no longer
// live. Both list positions are recorded so putBack can restore the order.
Project::TakenComp Project::takeComposition(Composition &comp) {
    TakenComp taken;
    auto c = std::find_if(comps_.begin(), comps_.end(), [&](const auto &p) { return p.get() == &comp; });
    if (c == comps_.end()) return taken;
    Item *item = &comp.item();
    auto i = std::find_if(items_.begin(), items_.end(), [&](const auto &p) { return p.get() == item; });
    for (auto &l : comp.layerList()) l->setLive(false);
    forget(&comp);
    forget(item);
    // The active item is cleared so it never points at a composition outside the project, and the
    // flag lets putBack make it active again.
    taken.wasActive = activeItem_ == item;
    if (taken.wasActive) activeItem_ = nullptr;
    taken.compIndex = static_cast<std::size_t>(c - comps_.begin());
    taken.comp = std::move(*c);
    comps_.erase(c);
    if (i != items_.end()) {
        taken.itemIndex = static_cast<std::size_t>(i - items_.begin());
        taken.item = std::move(*i);
        items_.erase(i);
    }
    return taken;
}

void Project::putBack(TakenComp taken) {
    if (!taken.comp) return;
    Composition *comp = taken.comp.get();
    // The saved positions are capped at the current list sizes, so a project that shrank in the
    // meantime gets the composition at the end.
    comps_.insert(comps_.begin() + static_cast<std::ptrdiff_t>(std::min(taken.compIndex, comps_.size())),
                  std::move(taken.comp));
    markLive(comp);
    if (taken.item) {
        Item *item = taken.item.get();
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(taken.itemIndex, items_.size())),
                      std::move(taken.item));
        markLive(item);
        if (taken.wasActive) activeItem_ = item;
    }
    // Layers are revived last, after the composition is live again.
    for (auto &l : comp->layerList()) l->setLive(true);
}

// Walks depth-first through the compositions that the item's composition contains, at any depth.
// `seen` keeps a composition from being walked twice even if nesting loops. An item with no
// composition always passes. For example, if A contains a layer from B, adding A's item into B
// starts at A, finds B and returns false.
bool Project::canAddItem(const Item &item, const Composition &comp) const {
    // Walk down from the item's composition: reaching `comp` means the layer would contain itself.
    std::vector<const Composition *> pending;
    std::vector<const Composition *> seen;
    if (item.comp()) pending.push_back(item.comp());
    while (!pending.empty()) {
        const Composition *c = pending.back();
        pending.pop_back();
        if (c == &comp) return false;
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
        seen.push_back(c);
        for (const auto &l : c->layers_) {
            if (const Composition *inner = l->sourceComp()) pending.push_back(inner);
        }
    }
    return true;
}

Composition *Project::findComposition(std::string_view compName) const {
    for (const auto &c : comps_) {
        if (c->name == compName) return c.get();
    }
    return nullptr;
}

void Project::removeItem(Item &item) {
    if (item.comp()) return;
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto &p) { return p.get() == &item; });
    if (it == items_.end()) return;
    forget(&item);
    if (activeItem_ == &item) activeItem_ = nullptr;
    items_.erase(it);
}

std::vector<Item *> Project::items() const {
    std::vector<Item *> out;
    for (const auto &i : items_) out.push_back(i.get());
    return out;
}

std::vector<Composition *> Project::compositions() const {
    std::vector<Composition *> out;
    for (const auto &c : comps_) out.push_back(c.get());
    return out;
}

void Project::beginUndoGroup(const char *groupName) {
    // Only the outermost begin opens a record, and the names of nested groups are ignored. A null
    // or empty name gives an unnamed record, with its named flag false.
    if (undoDepth_++ == 0) {
        open_ = UndoRecord{groupName ? groupName : "", groupName && *groupName, 0};
        openEdits_.clear();
        lastSubject_ = nullptr;
        dropIfEmpty_ = false;
    }
}

void Project::beginCommandGroup(const std::string &groupName) {
    beginUndoGroup(groupName.c_str());
    // The drop-if-empty flag is set only when this call opened the outermost group. A command
    // group nested in an ordinary group does not change whether that group is kept.
    if (undoDepth_ == 1) dropIfEmpty_ = true;
}

// Returns false only when no group is open. Closing the outermost group stores its record and its
// revert functions side by side, except for an empty command group, which leaves no history.
bool Project::endUndoGroup() {
    if (undoDepth_ == 0) return false;
    if (--undoDepth_ == 0) {
        if (dropIfEmpty_ && openEdits_.empty()) return true;
        history_.push_back(open_);
        historyEdits_.push_back(std::move(openEdits_));
        openEdits_.clear();
        lastSubject_ = nullptr;
    }
    return true;
}

void Project::recordEdit(std::function<void()> revert, const void *subject) {
    // Once the group is stored, `revert` undoes this edit. `subject` is remembered so
    // continuesEdit can merge a following edit of the same thing.
    if (undoDepth_ == 0) return;  // edits outside any group are not undoable
    openEdits_.push_back(std::move(revert));
    lastSubject_ = subject;
    ++open_.edits;
}

// Returns true when the last recorded edit in the open group was to the same subject. In that case
// the edit is only counted, and the earlier revert, which restores the state from before the first
// edit, also undoes this one. A null subject never merges.
bool Project::continuesEdit(const void *subject) {
    if (undoDepth_ == 0 || !subject || subject != lastSubject_ || openEdits_.empty()) return false;
    ++open_.edits;
    return true;
}

// Reverts the most recent stored group, running its edits last first. The group is removed from
// the history, so repeated calls step further back, and there is nothing to redo.
bool Project::undo() {
    if (history_.empty()) return false;
    auto edits = std::move(historyEdits_.back());
    historyEdits_.pop_back();
    history_.pop_back();
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) (*it)();
    return true;
}

}  // namespace msv::host
