// Drawing layer: PNG images held in memory, decoded once per address and kept for the run.
#include <cstring>
#include <map>
#include <utility>

#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_internal.h"

namespace gfx {

namespace {

struct Cursor {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

// Keyed by address and length: a failed decode is remembered as its error surface.
std::map<std::pair<const unsigned char*, size_t>, cairo_surface_t*> g_images;

cairo_status_t read_chunk(void* closure, unsigned char* out, unsigned int length) {
  auto* c = static_cast<Cursor*>(closure);
  if (c->size - c->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, c->data + c->pos, length);
  c->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* read_png(const unsigned char* data, size_t size) {
  Cursor cursor{data, size, 0};
  return cairo_image_surface_create_from_png_stream(read_chunk, &cursor);
}

}  // namespace

void free_images() {
  for (auto& [key, surface] : g_images) cairo_surface_destroy(surface);
  g_images.clear();
}

void image_png(const unsigned char* data, size_t size, const Rect& r) {
  cairo_t* c = cr();
  if (!c || !data || !has_area(r)) return;
  auto key = std::make_pair(data, size);
  auto it = g_images.find(key);
  if (it == g_images.end()) it = g_images.emplace(key, read_png(data, size)).first;
  cairo_surface_t* image = it->second;
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return;
  const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  if (iw <= 0 || ih <= 0) return;
  cairo_save(c);
  cairo_translate(c, r.x, r.y);
  cairo_scale(c, r.w / static_cast<double>(iw), r.h / static_cast<double>(ih));
  cairo_set_source_surface(c, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
  cairo_paint(c);
  cairo_restore(c);
}

// For tests: how many images were decoded (or refused) so far.
size_t image_cache_size() { return g_images.size(); }

}  // namespace gfx
