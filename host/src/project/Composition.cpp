// Compositions: their layer stack, found by index, name or id, and the camera they are seen through.
#include "msv_host/Project.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace msv::host {

// ---- Compositions ----------------------------------------------------------------------------

Composition::Composition(Project &project, Item &item, const CompSpec &spec)
    : name(spec.name),
      width(spec.width),
      height(spec.height),
      pixelAspect(spec.pixelAspect),
      bgColor(spec.bgColor),
      frameRate(spec.frameRate),
      duration(spec.duration),
      project_(&project),
      item_(&item) {}

// Index 1 is the top of the stack, because new layers are inserted at the front of layers_. Any
// index below 1 or above layerCount() throws. For example, with three layers, layer(3) returns
// layers_[2], the bottom one.
Layer &Composition::layer(int index) {
    if (index < 1 || index > layerCount()) throw std::out_of_range("no layer " + std::to_string(index));
    return *layers_[static_cast<std::size_t>(index) - 1];
}

// Scans from the top down and returns the first layer whose name matches, so of two layers with
// the same name the higher one wins. Returns null when no layer has that name.
Layer *Composition::findLayer(std::string_view layerName) const {
    for (const auto &l : layers_) {
        if (l->name == layerName) return l.get();
    }
    return nullptr;
}

// A width or height of zero or less is replaced: a null layer gets 100 x 100 and any other kind
// gets the composition's size. For example, a solid asking for 0 x 0 in a 1920 x 1080 composition
// becomes 1920 x 1080. Solid, footage and null layers each get a new footage item, named by
// sourceName or, when that is empty, by the layer's name. The new layer becomes index 1.
Layer &Composition::addLayer(const LayerSpec &spec) {
    const bool hasSource =
        spec.kind == LayerKind::Solid || spec.kind == LayerKind::Footage || spec.kind == LayerKind::Null;
    A_long w = spec.width, h = spec.height;
    if (w <= 0 || h <= 0) {
        if (spec.kind == LayerKind::Null) {
            w = h = 100;
        } else {
            w = width;
            h = height;
        }
    }
    const std::string source = spec.sourceName.empty() ? spec.name : spec.sourceName;
    Item *item = nullptr;
    if (hasSource) item = &project_->addFootageItem(source, w, h);
    auto layer = std::make_unique<Layer>(project_->nextId(), *this, item);
    layer->name = spec.name;
    layer->sourceName = source;
    layer->kind = spec.kind;
    // Camera and light layers are 3D whatever the spec says, so ownTransform always builds them
    // with the full 3D path.
    layer->is3D = spec.is3D || spec.kind == LayerKind::Camera || spec.kind == LayerKind::Light;
    layer->width = w;
    layer->height = h;
    layer->content = spec.content;
    layer->camera = spec.camera;
    if (spec.transform) {
        layer->transform = *spec.transform;
    } else if (spec.kind == LayerKind::Camera || spec.kind == LayerKind::Light) {
        layer->transform.position = {width / 2.0, height / 2.0, -layer->cameraZoom()};
    } else {
        // Other layers are anchored at their own centre and placed at the composition's centre, so
        // a 100 x 100 null in a 1920 x 1080 composition has anchor (50, 50) and position (960,
        // 540).
        layer->transform.anchor = {w / 2.0, h / 2.0, 0};
        layer->transform.position = {width / 2.0, height / 2.0, 0};
    }
    // The layer is marked live before it enters the stack, so it is already known to the project
    // when insertLayer indexes it.
    project_->markLive(layer.get());
    return insertLayer(0, std::move(layer));
}

Layer &Composition::addSolid(std::string layerName, A_Color color, A_long w, A_long h, bool is3D) {
    LayerSpec spec;
    spec.name = std::move(layerName);
    spec.kind = LayerKind::Solid;
    spec.width = w;
    spec.height = h;
    spec.is3D = is3D;
    spec.content = LayerContent::solid(color);
    return addLayer(spec);
}

Layer &Composition::addNull(std::string layerName, bool is3D) {
    LayerSpec spec;
    spec.name = std::move(layerName);
    spec.kind = LayerKind::Null;
    spec.is3D = is3D;
    return addLayer(spec);
}

Layer &Composition::addCamera(std::string layerName, A_FloatPoint3 position,
                              std::optional<A_FloatPoint3> pointOfInterest, double zoom) {
    LayerSpec spec;
    spec.name = std::move(layerName);
    spec.kind = LayerKind::Camera;
    spec.camera.zoom = zoom;
    spec.camera.pointOfInterest = pointOfInterest;
    Transform t;
    t.position = position;
    spec.transform = t;
    return addLayer(spec);
}

// The TakenLayer is dropped straight away, which destroys the layer. Its children keep the null
// parent that takeLayer gave them.
void Composition::removeLayer(Layer &layer) { takeLayer(layer); }

// Returns a TakenLayer with a null layer, and changes nothing, when the layer is not in this
// composition. Otherwise it unparents the layer's children and remembers them, drops the layer
// from the selection, and marks it and its streams and effects as not live. It then hands over
// ownership along with the layer's 1-based position, so putBack can undo each of these steps.
Composition::TakenLayer Composition::takeLayer(Layer &layer) {
    TakenLayer taken;
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](const auto &l) { return l.get() == &layer; });
    if (it == layers_.end()) return taken;
    for (auto &other : layers_) {
        if (other->parent == &layer) {
            other->parent = nullptr;
            taken.children.push_back(other.get());
        }
    }
    auto sel = std::find(selection.begin(), selection.end(), &layer);
    taken.selected = sel != selection.end();
    if (taken.selected) selection.erase(sel);
    layer.setLive(false);
    // The index is computed before eraseLayer, because erasing invalidates the iterator `it`.
    taken.index = static_cast<int>(it - layers_.begin()) + 1;
    taken.layer = eraseLayer(static_cast<std::size_t>(it - layers_.begin()));
    return taken;
}

void Composition::putBack(TakenLayer taken) {
    if (!taken.layer) return;
    Layer *l = taken.layer.get();
    // The saved index is clamped to the stack as it is now. For example, a layer taken from index
    // 5 while only two layers remain goes back at index 3, the bottom.
    const auto at = static_cast<std::size_t>(std::clamp(taken.index, 1, layerCount() + 1) - 1);
    insertLayer(at, std::move(taken.layer));
    l->setLive(true);
    for (Layer *child : taken.children) {
        // A child is reattached only if the project still counts it as live. A child that was
        // itself removed in the meantime stays unparented.
        if (project_->isLive(child)) child->parent = l;
    }
    if (taken.selected) selection.push_back(l);
}

// Unlike addLayer, this adds no item and sets no layer name: it reuses the given item. Its size
// comes from the item's composition when it has one, and otherwise from the item itself.
Layer &Composition::addItemLayer(Item &source) {
    auto layer = std::make_unique<Layer>(project_->nextId(), *this, &source);
    layer->sourceName = source.name;
    layer->kind = LayerKind::Footage;
    const Composition *c = source.comp();
    layer->width = c ? c->width : source.width;
    layer->height = c ? c->height : source.height;
    layer->transform.anchor = {layer->width / 2.0, layer->height / 2.0, 0};
    layer->transform.position = {width / 2.0, height / 2.0, 0};
    project_->markLive(layer.get());
    return insertLayer(0, std::move(layer));
}

// Nothing happens if the layer is not in this composition. The clamp uses the size after removal.
// For example, moving the top of three layers to index 3: two remain, clamp(3, 1, 3) = 3, so it is
// inserted at position 2, the bottom. Any index over the count also means the bottom.
void Composition::moveLayer(Layer &layer, int index) {
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](const auto &l) { return l.get() == &layer; });
    if (it == layers_.end()) return;
    auto owned = eraseLayer(static_cast<std::size_t>(it - layers_.begin()));
    const auto at = static_cast<std::size_t>(std::clamp(index, 1, static_cast<int>(layers_.size()) + 1) - 1);
    insertLayer(at, std::move(owned));
}

// Adds at the bottom, so building a stack top-first with this keeps the source's order.
Layer &Composition::appendLayer(std::unique_ptr<Layer> layer) { return insertLayer(layers_.size(), std::move(layer)); }

// Every change to the stack goes through these two, which keep the id and camera indexes right. Only
// a camera layer coming, going or moving changes the order of the camera layers.
Layer &Composition::insertLayer(std::size_t at, std::unique_ptr<Layer> layer) {
    // The reference is taken before the unique_ptr is moved into the vector, after which `layer`
    // is empty.
    Layer &l = *layer;
    layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(at), std::move(layer));
    byId_[l.id()] = &l;
    // Setting the flag makes the next cameraLayers() call rebuild its list, which drops the stale
    // order.
    if (l.kind == LayerKind::Camera) camerasKnown_ = false;
    return l;
}

// The caller owns the returned layer. If it is discarded, the layer is destroyed.
std::unique_ptr<Layer> Composition::eraseLayer(std::size_t at) {
    std::unique_ptr<Layer> layer = std::move(layers_[at]);
    layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(at));
    byId_.erase(layer->id());
    if (layer->kind == LayerKind::Camera) camerasKnown_ = false;
    return layer;
}

void Composition::layerKindChanged(const Layer &layer, LayerKind before) {
    // The camera list needs rebuilding only when the layer moves into or out of the camera kind. A
    // change between two other kinds leaves it valid.
    if ((before == LayerKind::Camera) != (layer.kind == LayerKind::Camera)) camerasKnown_ = false;
}

LayerKindField &LayerKindField::operator=(LayerKind kind) {
    const LayerKind before = value_;
    value_ = kind;
    // Assigning the same kind again does nothing. Any real change reaches the owning composition,
    // so every kind write keeps the camera list right.
    if (before != kind) owner_->comp().layerKindChanged(*owner_, before);
    return *this;
}

Layer *Composition::layerWithId(A_long id) const {
    auto it = byId_.find(id);
    // Returns null for an id that is not in this composition, including the id of a layer that has
    // been taken out.
    return it == byId_.end() ? nullptr : it->second;
}

// The list is rebuilt lazily, top to bottom, into members the const method can change. The
// reference it returns is changed in place by a later rebuild.
const std::vector<Layer *> &Composition::cameraLayers() const {
    if (!camerasKnown_) {
        cameras_.clear();
        for (const auto &l : layers_) {
            if (l->kind == LayerKind::Camera) cameras_.push_back(l.get());
        }
        camerasKnown_ = true;
    }
    return cameras_;
}

// Returns the topmost camera whose video switch is on, or null when there is none.
Layer *Composition::activeCamera() const {
    // The video switch is read as it stands, so turning a camera on or off needs no bookkeeping.
    for (Layer *camera : cameraLayers()) {
        if (camera->videoActive) return camera;
    }
    return nullptr;
}

double Composition::cameraZoom() const { return cameraZoom(activeCamera()); }

A_Matrix4 Composition::cameraMatrix() const { return cameraMatrix(activeCamera()); }

double Composition::cameraZoom(const Layer *camera) const {
    if (camera) return camera->cameraZoom();
    // Default zoom: 50/36 of the composition's width. For example, 1920 wide gives 2666.67 and 36
    // wide gives 50.
    return width * 50.0 / 36.0;
}

A_Matrix4 Composition::cameraMatrix(const Layer *camera) const {
    if (camera) return camera->cameraToWorld();
    // With no camera, it stands over the composition's centre at distance equal to the default
    // zoom, looking along +z. For example, 1920 x 1080 gives a translation to (960, 540,
    // -2666.67).
    return translationMatrix(width / 2.0, height / 2.0, -cameraZoom(nullptr));
}

}  // namespace msv::host
