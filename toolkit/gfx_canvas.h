// gfx canvas: an offscreen picture in device pixels that the window shell paints its layers and
// textures into: an ARGB32 image (premultiplied alpha, 0xAARRGGBB words in native order) with a
// device scale, so painters draw in logical units. Painting makes it the current gfx context.
// Threads: UI thread only. Units: width, height and stride in device pixels and bytes; the scale
// is device pixels per logical unit.
// Failure: canvas_new returns null when the image cannot be made; every other call does nothing
// with a null canvas.
#pragma once

#include <cstdint>

namespace gfx {

struct Canvas;

Canvas* canvas_new(int w, int h, double scale);
void canvas_free(Canvas* c);
// Clears the whole picture to transparent and makes it the current context.
void canvas_begin(Canvas* c);
// Clears the current context and flushes the picture, whose pixels may then be read.
void canvas_end(Canvas* c);
uint32_t* canvas_pixels(Canvas* c);
int canvas_stride(const Canvas* c);
int canvas_width(const Canvas* c);
int canvas_height(const Canvas* c);

}  // namespace gfx
