// Puts rendered layers into the composition image. A 3D layer is seen through the camera: each
// composition pixel is mapped back through (layer-to-world × camera view × perspective) onto the
// layer's plane and the layer is sampled there; a 2D layer goes through its own 2D transform.
// Layers are blended with straight-alpha "over" in the composition's depth.
#pragma once

#include "PixelValues.h"

#include "msv_host/Project.h"

#include <utility>

namespace msv::cli {

// The host's 4×4 helpers (row-vector convention: a point is a row on the left, translation is row 3).
using host::identityMatrix;
using host::invert;
using host::multiply;

// The camera as the compositor needs it.
struct CompCamera {
    // Camera to world, as the host reports it: rows 0 to 2 are the camera's x (right), y (down) and
    // z (viewing direction) axes in world space, row 3 its position.
    A_Matrix4 cameraToWorld = identityMatrix();
    // Distance from the camera to the plane on which one world unit shows as one composition pixel.
    double zoom = 1.0;
};

// The composition's full-resolution size and the render's downsampling (2 means every image pixel
// covers 2 composition pixels along that axis); layer images share the downsampling.
struct CompGeometry {
    int width = 0;
    int height = 0;
    int downsampleX = 1;
    int downsampleY = 1;
};

// A plane-to-plane projective map in row-vector form: (u, v, 1) × h = (x·w, y·w, w).
struct Homography {
    double h[3][3] = {};
};

// Full-resolution layer coordinates to full-resolution composition coordinates. For a 3D layer w is
// the point's depth in front of the camera; for a 2D layer it is 1 and the camera plays no part.
Homography layerToComp(const A_Matrix4 &layerToWorld, bool threeD, const CompCamera &camera, int compWidth,
                       int compHeight);
// Where a layer point lands in the composition; false when it lies on or behind the camera's plane.
bool projectPoint(const Homography &h, double u, double v, double &x, double &y);
// Depth of a layer point along the camera's viewing direction (negative behind the camera).
double cameraDepth(const A_Matrix4 &layerToWorld, const CompCamera &camera, double u, double v);

// Bilinear sample of an image at continuous pixel coordinates (pixel centres at whole numbers);
// outside the image counts as transparent, so edges fade over one pixel.
Argb sampleBilinear(const host::Image &image, double x, double y);

class Compositor {
public:
    Compositor(const CompGeometry &geometry, host::Depth depth, const Argb &background);

    // Blends one layer's image over what is there, its alpha scaled by opacity (0..1). The image's
    // top-left pixel lies at (left, top) in the layer, in the image's (downsampled) pixels: an effect's
    // output need not start at the layer's corner. Returns false if the layer cannot be seen at all (its
    // plane is edge-on to the camera or its matrix is singular).
    bool composite(const host::Image &layer, const A_Matrix4 &layerToWorld, bool threeD, const CompCamera &camera,
                   float opacity = 1.0f, int left = 0, int top = 0);

    const host::Image &image() const { return image_; }
    // The picture itself, without a copy; the compositor is done with then.
    host::Image takeImage() { return std::move(image_); }
    const CompGeometry &geometry() const { return geometry_; }

private:
    CompGeometry geometry_;
    host::Image image_;
};

// The composition image size for a geometry: the full size divided by the downsampling, rounded up.
int downsampledSize(int full, int factor);

}  // namespace msv::cli
