/*
 * Turns a layer's 4×4 layer-to-world matrix and the camera into a 3×3 homography from the layer
 * plane (z = 0) to full-resolution composition pixels, then draws by inverse mapping. composite
 * inverts that homography, walks the composition image's pixels (only the projected bounding box
 * when every layer corner is in front of the camera), and maps each pixel centre back onto the
 * layer. It drops points behind the camera, samples bilinearly and blends with "over". The
 * constructor sizes and fills the image once; each composite call blends onto the result of the
 * previous ones, so call order sets the stacking, with later layers on top.
 */
#include "Compositor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace msv::cli {

namespace {

// Perspective in row-vector form: camera-space (x, y, z, 1) to (zoom·x + cx·z, zoom·y + cy·z, 0, z),
// so that after the division by z a point at depth zoom moves one pixel per world unit.
A_Matrix4 perspective(double zoom, double cx, double cy) {
    A_Matrix4 p{};
    // Column 3 receives camera-space z (mat[2][3] = 1), so w is the depth that projectPoint and
    // composite test against zero.
    p.mat[0][0] = zoom;
    p.mat[1][1] = zoom;
    p.mat[2][0] = cx;
    p.mat[2][1] = cy;
    p.mat[2][3] = 1.0;
    return p;
}

// The rows and columns of a 4×4 map that act on the layer plane z = 0: inputs u, v, 1 and
// outputs x, y, w.
Homography planeOf(const A_Matrix4 &m) {
    // Row 2 (the z input) is dropped because the plane has z = 0; rows 0, 1 and 3 are u, v and the
    // constant term. Column 2 (the z output) is dropped, leaving x, y and w.
    constexpr int kRows[3] = {0, 1, 3};
    constexpr int kCols[3] = {0, 1, 3};
    Homography h;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) h.h[i][j] = m.mat[kRows[i]][kCols[j]];
    return h;
}

// Inverts by the adjugate: each cofactor c_ij is written to out.h[j][i]. The singularity limit is
// relative to the largest entry cubed: with entries near 1000 a determinant up to 1e-3 is refused,
// which covers a plane seen edge-on.
bool invert3(const Homography &m, Homography &out) {
    const auto &a = m.h;
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    double scale = 0.0;
    for (const auto &row : a)
        for (double v : row) scale = std::fmax(scale, std::fabs(v));
    if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * scale * scale * scale) return false;
    const double inv = 1.0 / det;
    out.h[0][0] = c00 * inv;
    out.h[1][0] = c01 * inv;
    out.h[2][0] = c02 * inv;
    out.h[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    out.h[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    out.h[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    out.h[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    out.h[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    out.h[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    return true;
}

// Row-vector product (u, v, 1) × m, giving homogeneous x, y, w.
void apply(const Homography &m, double u, double v, double &x, double &y, double &w) {
    x = u * m.h[0][0] + v * m.h[1][0] + m.h[2][0];
    y = u * m.h[0][1] + v * m.h[1][1] + m.h[2][1];
    w = u * m.h[0][2] + v * m.h[1][2] + m.h[2][2];
}

// Straight-alpha "over".
Argb over(const Argb &src, const Argb &dst) {
    // Example: source a 0.5, r 1 over destination a 1, r 0 gives a 1 and d 0.5, so r = (0.5 + 0) /
    // 1 = 0.5.
    const float a = src.a + dst.a * (1.0f - src.a);
    // Two transparent inputs would divide by zero, so they give fully transparent black.
    if (!(a > 0.0f)) return {0, 0, 0, 0};
    const float d = dst.a * (1.0f - src.a);
    return {a, (src.r * src.a + dst.r * d) / a, (src.g * src.a + dst.g * d) / a, (src.b * src.a + dst.b * d) / a};
}

}  // namespace

// Rounds up, so a width of 1921 with factor 2 gives 961; any factor of 1 or less leaves the size
// unchanged.
int downsampledSize(int full, int factor) { return factor <= 1 ? full : (full + factor - 1) / factor; }

Homography layerToComp(const A_Matrix4 &layerToWorld, bool threeD, const CompCamera &camera, int compWidth,
                       int compHeight) {
    if (!threeD) return planeOf(layerToWorld);
    A_Matrix4 view;
    // An all-zero homography has determinant 0, so invert3 refuses it and composite returns false.
    if (!invert(camera.cameraToWorld, view)) return Homography{};  // all zero: nothing is visible
    const A_Matrix4 m =
        multiply(multiply(layerToWorld, view), perspective(camera.zoom, compWidth * 0.5, compHeight * 0.5));
    return planeOf(m);
}

bool projectPoint(const Homography &h, double u, double v, double &x, double &y) {
    double X, Y, W;
    apply(h, u, v, X, Y, W);
    // Written as !(W > 0) so that a NaN w is refused as well.
    if (!(W > 0.0)) return false;
    x = X / W;
    y = Y / W;
    return true;
}

double cameraDepth(const A_Matrix4 &layerToWorld, const CompCamera &camera, double u, double v) {
    A_Matrix4 view;
    // No perspective is applied, so z is the plain camera-space depth; a singular camera gives 0,
    // which reads as lying on the camera plane.
    if (!invert(camera.cameraToWorld, view)) return 0.0;
    return host::transformPoint(A_FloatPoint3{u, v, 0.0}, multiply(layerToWorld, view)).z;
}

Argb sampleBilinear(const host::Image &image, double x, double y) {
    // The bound admits points up to one pixel outside. For example, x = -0.5 gives x0 = -1 and tx
    // = 0.5, so only column 0 contributes, with weight 0.5, and alpha comes out halved.
    if (!(x > -1.0 && y > -1.0 && x < image.width() && y < image.height())) return {};
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int x0 = static_cast<int>(fx);
    const int y0 = static_cast<int>(fy);
    const float tx = static_cast<float>(x - fx);
    const float ty = static_cast<float>(y - fy);
    // Weights are applied to premultiplied values so transparent neighbours add no colour.
    float a = 0, r = 0, g = 0, b = 0;
    const float weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
    for (int i = 0; i < 4; ++i) {
        // Skipping zero weights also avoids an out-of-range neighbour when x is exactly the last
        // column.
        if (weights[i] == 0.0f || xs[i] < 0 || ys[i] < 0 || xs[i] >= image.width() || ys[i] >= image.height()) continue;
        const Argb p = pixelAt(image, xs[i], ys[i]);
        const float w = weights[i] * p.a;
        a += w;
        r += w * p.r;
        g += w * p.g;
        b += w * p.b;
    }
    // Dividing the premultiplied sums by alpha gives back straight colour.
    if (!(a > 0.0f)) return {};
    return {a, r / a, g / a, b / a};
}

Compositor::Compositor(const CompGeometry &geometry, host::Depth depth, const Argb &background) : geometry_(geometry) {
    if (geometry.width <= 0 || geometry.height <= 0 || geometry.downsampleX < 1 || geometry.downsampleY < 1)
        throw std::invalid_argument("composition size and downsampling must be positive");
    // The image is allocated at the downsampled size, and every pixel starts as the background.
    image_ = host::Image::make(downsampledSize(geometry.width, geometry.downsampleX),
                               downsampledSize(geometry.height, geometry.downsampleY), depth);
    fillImage(image_, background);
}

bool Compositor::composite(const host::Image &layer, const A_Matrix4 &layerToWorld, bool threeD,
                           const CompCamera &camera, float opacity, int left, int top) {
    if (layer.empty()) return false;
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    const Homography forward = layerToComp(layerToWorld, threeD, camera, geometry_.width, geometry_.height);
    Homography backward;
    // A singular map means the layer cannot be seen, so nothing is drawn.
    if (!invert3(forward, backward)) return false;

    const double sx = geometry_.downsampleX;
    const double sy = geometry_.downsampleY;
    // Only the projected layer rectangle needs visiting when all its corners are in front of the
    // camera; otherwise the layer can reach any pixel.
    int x0 = 0, y0 = 0, x1 = image_.width(), y1 = image_.height();
    // left and top are in image pixels; multiplying by the downsampling puts the layer's corners
    // in full-resolution layer coordinates.
    const double x0l = left * sx, y0l = top * sy;
    const double x1l = (left + layer.width()) * sx, y1l = (top + layer.height()) * sy;
    const double corners[4][2] = {{x0l, y0l}, {x1l, y0l}, {x0l, y1l}, {x1l, y1l}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    bool allInFront = true;
    for (const auto &c : corners) {
        double x, y;
        if (!projectPoint(forward, c[0], c[1], x, y)) {
            allInFront = false;
            break;
        }
        minX = std::fmin(minX, x);
        maxX = std::fmax(maxX, x);
        minY = std::fmin(minY, y);
        maxY = std::fmax(maxY, y);
    }
    if (allInFront) {
        // The box is widened by one pixel on each side to take in the bilinear edge fade, then
        // clamped to the image.
        x0 = static_cast<int>(std::clamp(std::floor(minX / sx) - 1, 0.0, double(image_.width())));
        x1 = static_cast<int>(std::clamp(std::ceil(maxX / sx) + 1, 0.0, double(image_.width())));
        y0 = static_cast<int>(std::clamp(std::floor(minY / sy) - 1, 0.0, double(image_.height())));
        y1 = static_cast<int>(std::clamp(std::ceil(maxY / sy) + 1, 0.0, double(image_.height())));
    }

    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            // Pixel centre in full-resolution composition coordinates, back onto the layer plane.
            double U, V, W;
            apply(backward, (px + 0.5) * sx, (py + 0.5) * sy, U, V, W);
            if (W == 0.0) continue;
            const double u = U / W;
            const double v = V / W;
            double depthX, depthY, depth;
            // The backward w carries no sign of depth, so the layer point is mapped forward again
            // and its w decides whether it is in front of the camera.
            apply(forward, u, v, depthX, depthY, depth);
            if (!(depth > 0.0)) continue;  // the point behind the camera projects here too
            // Back to image pixels: divide by the downsampling, subtract 0.5 so centres fall on
            // whole numbers, then remove the offset. For example, sx 2, left 3 and u 9 give 4.5 -
            // 0.5 - 3 = 1.
            Argb s = sampleBilinear(layer, u / sx - 0.5 - left, v / sy - 0.5 - top);
            s.a *= opacity;
            if (!(s.a > 0.0f)) continue;
            // Blends onto whatever earlier composite calls left at this pixel.
            setPixel(image_, px, py, over(s, pixelAt(image_, px, py)));
        }
    }
    return true;
}

}  // namespace msv::cli
