/*
 * Computes the window icon's pixels at compile time and hands out a view of them. Each pixel is
 * sampled at 16 points in unit coordinates; the share of points inside the square becomes its
 * opacity, and the share of those that also lie in the mark mixes white into the blue.
 */
#include "desktop_context/app_context.hpp"

#include <array>
#include <cstdint>

namespace desktop_context {
namespace {

// The application mark: a white "V" on a rounded blue square. icons/make_images.py draws the
// same shapes for the bundle icons and the resource pictures.
constexpr int icon_size = 32;
constexpr int samples = 4;  // per axis, for smooth edges

constexpr double max3(double a, double b, double c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

constexpr bool in_rounded_square(double x, double y) {
    constexpr double lo = 0.03, hi = 0.97, r = 0.2;
    if (x < lo || x > hi || y < lo || y > hi) return false;
    // dx and dy are how far the point lies outside the inner square inset by r, 0 within it. At
    // (0.05, 0.05) both are 0.18, so the sum 0.0648 exceeds 0.04 and the corner is cut.
    const double dx = max3(lo + r - x, 0, x - (hi - r));
    const double dy = max3(lo + r - y, 0, y - (hi - r));
    return dx * dx + dy * dy <= r * r;
}

constexpr double distance2_to_segment(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    // The segment must have a length, or this divides by zero. Clamping t to 0..1 gives the
    // strokes round ends.
    double t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
    return dx * dx + dy * dy;
}

constexpr bool in_v(double x, double y) {
    constexpr double half_width = 0.075;
    return distance2_to_segment(x, y, 0.28, 0.28, 0.5, 0.74) <= half_width * half_width ||
           distance2_to_segment(x, y, 0.72, 0.28, 0.5, 0.74) <= half_width * half_width;
}

constexpr std::array<std::uint8_t, icon_size * icon_size * 4> draw_icon() {
    std::array<std::uint8_t, icon_size * icon_size * 4> rgba{};
    constexpr int blue[3] = {0x1F, 0x6F, 0xA8};
    for (int py = 0; py < icon_size; ++py) {
        for (int px = 0; px < icon_size; ++px) {
            int square = 0, mark = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (px + (sx + 0.5) / samples) / icon_size;
                    const double y = (py + (sy + 0.5) / samples) / icon_size;
                    if (in_rounded_square(x, y)) {
                        ++square;
                        // Counted only inside the square, so square - mark is never negative.
                        if (in_v(x, y)) ++mark;
                    }
                }
            }
            const std::size_t at = static_cast<std::size_t>(py * icon_size + px) * 4;
            // Dividing by square, not by 16, keeps the colour independent of opacity: with square
            // 8 and mark 4, red is (31 * 4 + 255 * 4) / 8 = 143 and alpha is 127. An uncovered
            // pixel stays all zero.
            for (int c = 0; c < 3; ++c) {
                // Colour of the covered part: blue mixed with white by the share of the mark.
                const int value = square == 0 ? 0 : (blue[c] * (square - mark) + 255 * mark) / square;
                rgba[at + c] = static_cast<std::uint8_t>(value);
            }
            rgba[at + 3] = static_cast<std::uint8_t>(255 * square / (samples * samples));
        }
    }
    return rgba;
}

constexpr auto icon_rgba = draw_icon();
static_assert(icon_rgba.size() == 4096);

}  // namespace

WindowIcon default_window_icon() noexcept { return {std::span<const std::uint8_t>(icon_rgba), icon_size, icon_size}; }

}  // namespace desktop_context
