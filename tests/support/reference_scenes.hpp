// Reference scenes drawn through the real drawing code on any `Canvas`: the Cairo canvas
// draws them natively into picture files, the Direct2D canvas draws them under Windows, and
// the two are compared pixel by pixel. Also the picture file format and the comparison.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/canvas.hpp"
#include "render/sprites.hpp"

namespace glim::reference {

struct Scene {
  const char* name;
  uint32_t width;  // overlay units; the picture is width x scale pixels wide
  uint32_t height;
  bool sprite_batch;   // flakes through the sprite batch (else bitmap by bitmap)
  bool opacity_layer;  // draws through PushLayer with an opacity
};

// Each scene is drawn twice natively: with the edges as the drawing code asks for them, and
// all aliased, for devices that cannot antialias.
enum class Edges : uint8_t { AsAsked, Aliased };

std::span<const Scene> scenes();
inline constexpr double kScales[] = {1.0, 2.0};

// Draws scene `index` on a cleared canvas whose transform is identity; `scale` maps units to
// pixels.
Result<void> draw_scene(size_t index, Canvas& canvas, const SpriteBitmaps& sprites, double scale);
// "caps_s2.bgra", "caps_s2_aliased.bgra"
std::string file_name(const Scene& scene, double scale, Edges edges);

// Premultiplied BGRA, top-down, width * 4 bytes per row.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra;
};
bool write_picture(const std::filesystem::path& file, const Picture& picture);
std::optional<Picture> read_picture(const std::filesystem::path& file);

struct Comparison {
  double agreeing = 0.0;   // share of pixels whose channels all lie within the tolerance
  int worst_interior = 0;  // largest channel difference away from antialiased edges
  int worst_x = -1, worst_y = -1;
};
// Edges are pixels whose 3 x 3 neighbourhood spans more than `edge_alpha` in any channel in
// either picture: that is where two rasterisers legitimately disagree.
Comparison compare(const Picture& a, const Picture& b, int tolerance = 8, int edge_alpha = 24);

}  // namespace glim::reference
