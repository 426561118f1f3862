// Draws the reference scenes with the Cairo canvas into DIR (raw pictures for the Windows
// runner, PNG copies for people):   glim-reference-pictures DIR
// Turns a raw picture into a PNG:    glim-reference-pictures --png FILE.bgra FILE.png
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "render/sprites.hpp"
#include "linux/canvas_cairo.hpp"
#include "support/reference_scenes.hpp"

namespace {

using namespace glim;

// Copies a tightly packed picture into a new ARGB32 surface row by row, because Cairo's stride may
// be wider than width * 4. The flush before the writes and mark_dirty after them bracket the
// direct pixel access.
cairo_surface_t* to_surface(const reference::Picture& p) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(p.width),
                                                  static_cast<int>(p.height));
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (uint32_t y = 0; y < p.height; ++y) {
    std::memcpy(data + static_cast<size_t>(y) * stride, p.bgra.data() + size_t{y} * p.width * 4,
                size_t{p.width} * 4);
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The --png mode. Reads a raw picture file and writes it out as PNG. Returns 1 if the file cannot
// be read or the PNG cannot be written.
int to_png(const char* in, const char* out) {
  const auto picture = reference::read_picture(in);
  if (!picture) {
    std::fprintf(stderr, "cannot read %s\n", in);
    return 1;
  }
  cairo_surface_t* s = to_surface(*picture);
  const bool ok = cairo_surface_write_to_png(s, out) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok ? 0 : 1;
}

// Draws every scene in both edge modes at each scale in kScales. That is 7 scenes x 2 x 2 = 28 raw
// pictures, each with a PNG copy. Returns 1 at the first failure, leaving the files written so far
// in place.
int draw_all(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  CairoBitmapStore bitmaps;
  // The sprite bitmaps are made once and shared by every scene and scale.
  const Result<SpriteBitmaps> made = create_sprite_bitmaps(bitmaps);
  if (!made) return 1;
  const SpriteBitmaps& sprites = *made;
  const auto scenes = reference::scenes();
  size_t written = 0;
  for (size_t i = 0; i < scenes.size(); ++i) {
    for (const auto edges : {reference::Edges::AsAsked, reference::Edges::Aliased})
      for (double scale : reference::kScales) {
        const reference::Scene& scene = scenes[i];
        reference::Picture p;
        // Pixel size is units times scale, truncated. For example, caps at scale 2 is 720 x 220.
        p.width = static_cast<uint32_t>(scene.width * scale);
        p.height = static_cast<uint32_t>(scene.height * scale);
        cairo_surface_t* s = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, static_cast<int>(p.width), static_cast<int>(p.height));
        cairo_t* cr = cairo_create(s);
        {
          CairoCanvas canvas(
              cr, &bitmaps, scene.sprite_batch,
              edges == reference::Edges::Aliased ? CairoEdges::Aliased : CairoEdges::AsAsked);
          if (!reference::draw_scene(i, canvas, sprites, scale).ok()) return 1;
        }
        cairo_destroy(cr);
        // Flush before reading so all drawing is in memory. The copy then drops the stride
        // padding, leaving rows of exactly width * 4 bytes.
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        p.bgra.resize(size_t{p.width} * p.height * 4);
        for (uint32_t y = 0; y < p.height; ++y) {
          std::memcpy(p.bgra.data() + size_t{y} * p.width * 4,
                      data + static_cast<size_t>(y) * stride, size_t{p.width} * 4);
        }
        const std::string name = reference::file_name(scene, scale, edges);
        ++written;
        const bool ok =
            reference::write_picture(dir / name, p) &&
            cairo_surface_write_to_png(s, (dir / (name + ".png")).c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        if (!ok) {
          std::fprintf(stderr, "cannot write %s\n", name.c_str());
          return 1;
        }
      }
  }
  std::printf("%zu reference pictures in %s\n", written, dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --png needs exactly two more arguments. Anything other than a single directory argument is a
  // usage error with exit code 2.
  if (argc == 4 && std::strcmp(argv[1], "--png") == 0) return to_png(argv[2], argv[3]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: glim-reference-pictures DIR | --png FILE.bgra FILE.png\n");
    return 2;
  }
  return draw_all(argv[1]);
}
