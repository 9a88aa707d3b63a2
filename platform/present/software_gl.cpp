// The software presenter (contract in software_gl.h).
#include "platform/present/software_gl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation.h"
#include "platform/present/upscale.h"

namespace vok::platform {

struct Texture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> texels;  // in the surface's pixel layout, row 0 first
  GLint wrapS = GL_REPEAT;
  GLint wrapT = GL_REPEAT;
};

struct ClientArray {
  bool enabled = false;
  GLint size = 2;
  GLenum type = GL_FLOAT;
  GLsizei stride = 0;
  const void* pointer = nullptr;
};

struct SoftwareGlContext {
  std::unique_ptr<WindowSurface> surface;
  std::uint32_t* frame = nullptr;  // the back buffer being drawn, nullptr before the first draw
  std::vector<Texture> textures;   // name n is textures[n - 1]
  GLuint bound = 0;
  bool texturing = false;
  GLint unpackAlignment = 4;
  GLint viewport[4] = {0, 0, 0, 0};
  std::uint32_t clearPixel = 0;
  // A clear not yet written: the quad drawn next covers most of the window,
  // so only the pixels outside it are filled, when it is drawn or at the swap.
  bool clearPending = false;
  ClientArray vertices;
  ClientArray texCoords;
  std::set<std::string> refused;
  std::vector<std::uint32_t> line;  // one source line of a turned quad
};

namespace {

thread_local SoftwareGlContext* current = nullptr;

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// One line the first time a kind of call is refused.
void refuse(SoftwareGlContext& gl, const std::string& call, const char* why) {
  if (!gl.refused.insert(call).second) return;
  NSLog("software present: %s is not supported (%s); ignored"_ns, call.c_str(), why);
}

Texture* boundTexture(SoftwareGlContext& gl) {
  if (gl.bound == 0 || gl.bound > gl.textures.size()) return nullptr;
  return &gl.textures[gl.bound - 1];
}

std::uint32_t* frameOf(SoftwareGlContext& gl) {
  if (!gl.frame) gl.frame = gl.surface->backBuffer();
  return gl.frame;
}

std::uint32_t pack(const PixelLayout& layout, unsigned r, unsigned g, unsigned b) {
  return (r << layout.redShift) | (g << layout.greenShift) | (b << layout.blueShift);
}

unsigned channel(GLfloat c) {
  float clamped = std::clamp(c, 0.0f, 1.0f);
  return static_cast<unsigned>(std::lround(clamped * 255.0f));
}

// ---- textures

// Copies width x height RGBA bytes into the texture at (x, y), in the
// surface's layout; rows are padded to the unpack alignment.
void storeTexels(SoftwareGlContext& gl, Texture& texture, int x, int y, int width, int height,
                 const unsigned char* pixels) {
  const PixelLayout& layout = gl.surface->layout();
  const int align = gl.unpackAlignment;
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 4 + align - 1) / align * align;
  for (int row = 0; row < height; ++row) {
    const unsigned char* in = pixels + row * rowBytes;
    std::uint32_t* out = texture.texels.data() + static_cast<std::size_t>(y + row) * texture.width + x;
    for (int col = 0; col < width; ++col, in += 4) out[col] = pack(layout, in[0], in[1], in[2]);
  }
}

bool acceptsImage(SoftwareGlContext& gl, const char* call, GLenum target, GLint level, GLenum format, GLenum type) {
  if (target == GL_TEXTURE_2D && level == 0 && format == GL_RGBA && type == GL_UNSIGNED_BYTE) return true;
  refuse(gl, std::string(call) + "(" + hex(target) + ", level " + std::to_string(level) + ", " + hex(format) +
                 ", " + hex(type) + ")",
         "level 0 of a 2D texture in GL_RGBA, GL_UNSIGNED_BYTE only");
  return false;
}

// ---- state

void setArray(ClientArray& array, const char* call, GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (size != 2 || type != GL_FLOAT || stride < 0) {
    return refuse(*current, std::string(call) + "(" + std::to_string(size) + ", " + hex(type) + ")",
                  "2 floats a vertex only");
  }
  array.size = size;
  array.type = type;
  array.stride = stride;
  array.pointer = pointer;
}

void fill(SoftwareGlContext& gl, int x0, int y0, int x1, int y1) {
  std::uint32_t* frame = frameOf(gl);
  const int stride = gl.surface->stride();
  for (int y = y0; y < y1; ++y) std::fill(frame + static_cast<std::ptrdiff_t>(y) * stride + x0,
                                          frame + static_cast<std::ptrdiff_t>(y) * stride + x1, gl.clearPixel);
}

// Writes a pending clear, leaving out the rectangle `drawn` (x0, y0, x1, y1)
// when given: the quad just drawn there.
void writeClear(SoftwareGlContext& gl, const int* drawn = nullptr) {
  if (!gl.clearPending) return;
  gl.clearPending = false;
  const int w = gl.surface->width(), h = gl.surface->height();
  if (!drawn) return fill(gl, 0, 0, w, h);
  fill(gl, 0, 0, w, drawn[1]);
  fill(gl, 0, drawn[1], drawn[0], drawn[3]);
  fill(gl, drawn[2], drawn[1], w, drawn[3]);
  fill(gl, 0, drawn[3], w, h);
}

// ---- the quad

struct Point {
  double x, y;
};

Point readPair(const ClientArray& array, int index) {
  GLsizei stride = array.stride ? array.stride : static_cast<GLsizei>(2 * sizeof(GLfloat));
  const auto* at = reinterpret_cast<const GLfloat*>(static_cast<const char*>(array.pointer) + index * stride);
  return {at[0], at[1]};
}

// GL rasterizers snap vertices to a sub-pixel grid; within 1/512 of a whole
// number a coordinate is that number.
double snap(double v) {
  double whole = std::round(v);
  return std::fabs(v - whole) < 1.0 / 512 ? whole : v;
}

// The quad in window pixels (y down from the top row) and its texture
// coordinates in texels at the top-left, top-right and bottom-left corners.
struct Quad {
  double left, top, right, bottom;
  Point tl, tr, bl;
};

bool quadOf(SoftwareGlContext& gl, const Texture& texture, int first, Quad& quad) {
  const GLint* vp = gl.viewport;
  const int windowHeight = gl.surface->height();
  Point at[4], tex[4];
  for (int i = 0; i < 4; ++i) {
    Point ndc = readPair(gl.vertices, first + i);
    Point st = readPair(gl.texCoords, first + i);
    at[i] = {snap((ndc.x + 1) * vp[2] / 2 + vp[0]), snap(windowHeight - ((ndc.y + 1) * vp[3] / 2 + vp[1]))};
    tex[i] = {st.x * texture.width, st.y * texture.height};
  }
  // A strip's two triangles (0 1 2) and (1 2 3) make a rectangle when 0 and
  // 3 are opposite corners and so are 1 and 2.
  auto opposite = [&](int a, int b) { return at[a].x != at[b].x && at[a].y != at[b].y; };
  auto corner = [&](int a, int b) { return at[a].x == at[b].x || at[a].y == at[b].y; };
  if (!opposite(0, 3) || !opposite(1, 2) || !corner(0, 1) || !corner(0, 2) || !corner(3, 1) || !corner(3, 2)) {
    return false;
  }
  // The two triangles must agree on the texture's mapping: it is affine.
  for (int k = 0; k < 2; ++k) {
    double a = k ? tex[0].y + tex[3].y : tex[0].x + tex[3].x;
    double b = k ? tex[1].y + tex[2].y : tex[1].x + tex[2].x;
    if (std::fabs(a - b) > 1e-3) return false;
  }
  quad.left = std::min({at[0].x, at[1].x, at[2].x, at[3].x});
  quad.right = std::max({at[0].x, at[1].x, at[2].x, at[3].x});
  quad.top = std::min({at[0].y, at[1].y, at[2].y, at[3].y});
  quad.bottom = std::max({at[0].y, at[1].y, at[2].y, at[3].y});
  for (int i = 0; i < 4; ++i) {
    Point t = {snap(tex[i].x), snap(tex[i].y)};
    if (at[i].x == quad.left && at[i].y == quad.top) quad.tl = t;
    if (at[i].x == quad.right && at[i].y == quad.top) quad.tr = t;
    if (at[i].x == quad.left && at[i].y == quad.bottom) quad.bl = t;
  }
  return true;
}

int wrapIndex(double texel, int size, GLint wrap) {
  if (!std::isfinite(texel)) return 0;
  auto i = static_cast<long long>(std::floor(std::clamp(texel, -1e12, 1e12)));
  if (wrap == GL_REPEAT) return static_cast<int>(((i % size) + size) % size);
  return static_cast<int>(std::clamp<long long>(i, 0, size - 1));
}

// The window pixels whose centres lie in the quad and in the viewport.
struct Span {
  int x0, y0, x1, y1;
};

Span coverage(const SoftwareGlContext& gl, const Quad& quad) {
  const GLint* vp = gl.viewport;
  const int h = gl.surface->height();
  // Edges far outside the window (or not numbers) are clipped before they
  // become integers.
  auto first = [](double edge) {
    return std::isnan(edge) ? 0 : static_cast<int>(std::ceil(std::clamp(edge, -1e7, 1e7) - 0.5));
  };
  Span s{first(quad.left), first(quad.top), first(quad.right), first(quad.bottom)};
  s.x0 = std::max({s.x0, vp[0], 0});
  s.x1 = std::min({s.x1, vp[0] + vp[2], gl.surface->width()});
  s.y0 = std::max({s.y0, h - (vp[1] + vp[3]), 0});
  s.y1 = std::min({s.y1, h - vp[1], h});
  return s;
}

// Any rectangle: each covered pixel samples the texel under its centre.
void sampleEachPixel(SoftwareGlContext& gl, const Texture& texture, const Quad& q, const Span& s) {
  std::uint32_t* frame = frameOf(gl);
  const int stride = gl.surface->stride();
  const double w = q.right - q.left, h = q.bottom - q.top;
  for (int y = s.y0; y < s.y1; ++y) {
    double v = (y + 0.5 - q.top) / h;
    for (int x = s.x0; x < s.x1; ++x) {
      double u = (x + 0.5 - q.left) / w;
      double ts = q.tl.x + u * (q.tr.x - q.tl.x) + v * (q.bl.x - q.tl.x);
      double tt = q.tl.y + u * (q.tr.y - q.tl.y) + v * (q.bl.y - q.tl.y);
      int i = wrapIndex(ts, texture.width, texture.wrapS);
      int j = wrapIndex(tt, texture.height, texture.wrapT);
      frame[static_cast<std::ptrdiff_t>(y) * stride + x] = texture.texels[static_cast<std::size_t>(j) * texture.width + i];
    }
  }
}

// How far the texture coordinate moves, in texels, per window pixel along
// one window axis: +-1/scale along one texture axis and 0 along the other.
struct Step {
  int axis = -1;  // 0: s, 1: t
  int sign = 0;
  int scale = 0;
};

Step stepOf(Point from, Point to, double pixels) {
  double ds = to.x - from.x, dt = to.y - from.y;
  Step step;
  double along;
  if (ds == 0 && dt != 0) step.axis = 1, along = dt;
  else if (dt == 0 && ds != 0) step.axis = 0, along = ds;
  else return {};
  double texels = std::fabs(along);
  double scale = pixels / texels;
  if (texels != std::floor(texels) || scale != std::floor(scale)) return {};
  step.sign = along > 0 ? 1 : -1;
  step.scale = static_cast<int>(scale);
  return step;
}

// A whole-number scale, straight or turned, with the texture region inside the
// texture and the quad inside the window: each texel becomes a scale x scale
// block. False when the quad is not such a one.
bool upscaleQuad(SoftwareGlContext& gl, const Texture& texture, const Quad& q, const Span& s) {
  const double w = q.right - q.left, h = q.bottom - q.top;
  if (q.left != s.x0 || q.top != s.y0 || q.right != s.x1 || q.bottom != s.y1) return false;
  if (q.tl.x != std::floor(q.tl.x) || q.tl.y != std::floor(q.tl.y)) return false;
  Step across = stepOf(q.tl, q.tr, w), down = stepOf(q.tl, q.bl, h);
  if (across.scale == 0 || across.scale != down.scale || across.axis == down.axis) return false;
  const int k = across.scale;
  const int columns = static_cast<int>(w) / k, rows = static_cast<int>(h) / k;
  // The texel of block (column c, row r) is origin + c * dc + r * dr, with the
  // texel coordinates of the first block's centre at origin.
  auto texelStep = [&](const Step& st) { return st.axis == 0 ? st.sign : st.sign * texture.width; };
  auto lowest = [&](const Step& st, int blocks) {
    double start = st.axis == 0 ? q.tl.x : q.tl.y;
    return st.sign > 0 ? start : start - blocks;
  };
  auto highest = [&](const Step& st, int blocks) { return lowest(st, blocks) + blocks; };
  int limit[2] = {texture.width, texture.height};
  if (lowest(across, columns) < 0 || highest(across, columns) > limit[across.axis] || lowest(down, rows) < 0 ||
      highest(down, rows) > limit[down.axis]) {
    return false;
  }
  const int s0 = static_cast<int>(q.tl.x) - ((across.axis == 0 && across.sign < 0) || (down.axis == 0 && down.sign < 0));
  const int t0 = static_cast<int>(q.tl.y) - ((across.axis == 1 && across.sign < 0) || (down.axis == 1 && down.sign < 0));
  const std::ptrdiff_t dc = texelStep(across), dr = texelStep(down);
  const std::uint32_t* origin = texture.texels.data() + static_cast<std::ptrdiff_t>(t0) * texture.width + s0;
  std::uint32_t* frame = frameOf(gl);
  const int stride = gl.surface->stride();
  gl.line.resize(static_cast<std::size_t>(columns));
  for (int r = 0; r < rows; ++r) {
    const std::uint32_t* first = origin + r * dr;
    const std::uint32_t* line = first;
    if (dc != 1) {
      for (int c = 0; c < columns; ++c) gl.line[static_cast<std::size_t>(c)] = first[c * dc];
      line = gl.line.data();
    }
    std::uint32_t* out = frame + static_cast<std::ptrdiff_t>(s.y0 + r * k) * stride + s.x0;
    upscale(line, columns, columns, 1, k, out, stride);
  }
  return true;
}

// The calls the table serves, under their GL names; only this namespace is
// looked in when the table is filled, so a call the presenter lacks does not
// build (and can never be filled with the system's function of that name).
namespace served {

void glGenTextures(GLsizei n, GLuint* names) {
  if (!current || n < 0 || !names) return;
  for (GLsizei i = 0; i < n; ++i) {
    current->textures.emplace_back();
    names[i] = static_cast<GLuint>(current->textures.size());
  }
}

void glBindTexture(GLenum target, GLuint name) {
  if (!current) return;
  if (target != GL_TEXTURE_2D) return refuse(*current, "glBindTexture(" + hex(target) + ")", "only GL_TEXTURE_2D");
  if (name > current->textures.size())
    return refuse(*current, "glBindTexture of an unknown name", "names come from glGenTextures");
  current->bound = name;
}

void glTexParameteri(GLenum target, GLenum name, GLint value) {
  if (!current) return;
  Texture* texture = boundTexture(*current);
  std::string call = "glTexParameteri(" + hex(name) + ", " + hex(static_cast<unsigned>(value)) + ")";
  if (target != GL_TEXTURE_2D || !texture) return refuse(*current, call, "no 2D texture bound");
  bool wrap = value == GL_REPEAT || value == GL_CLAMP || value == GL_CLAMP_TO_EDGE;
  switch (name) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
      if (value != GL_NEAREST) refuse(*current, call, "nearest filtering only");
      return;
    case GL_TEXTURE_WRAP_S:
      if (wrap)
        texture->wrapS = value;
      else
        refuse(*current, call, "repeat or clamp wrapping only");
      return;
    case GL_TEXTURE_WRAP_T:
      if (wrap)
        texture->wrapT = value;
      else
        refuse(*current, call, "repeat or clamp wrapping only");
      return;
    default:
      refuse(*current, call, "filters and wrapping only");
  }
}

void glPixelStorei(GLenum name, GLint value) {
  if (!current) return;
  if (name == GL_UNPACK_ALIGNMENT && (value == 1 || value == 2 || value == 4 || value == 8)) {
    current->unpackAlignment = value;
    return;
  }
  refuse(*current, "glPixelStorei(" + hex(name) + ", " + std::to_string(value) + ")", "unpack alignment only");
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
  if (!current || !acceptsImage(*current, "glTexImage2D", target, level, format, type)) return;
  Texture* texture = boundTexture(*current);
  constexpr GLsizei kLargest = 8192;
  if (!texture || border != 0 || (internalFormat != GL_RGBA && internalFormat != 4) || width < 0 || height < 0 ||
      width > kLargest || height > kLargest) {
    return refuse(*current, "glTexImage2D with this texture, size, border or internal format",
                  "a bound texture, GL_RGBA, no border, at most 8192 a side");
  }
  texture->width = width;
  texture->height = height;
  texture->texels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  if (pixels) storeTexels(*current, *texture, 0, 0, width, height, static_cast<const unsigned char*>(pixels));
}

void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                     GLenum type, const void* pixels) {
  if (!current || !acceptsImage(*current, "glTexSubImage2D", target, level, format, type)) return;
  Texture* texture = boundTexture(*current);
  if (!texture || !pixels || x < 0 || y < 0 || width < 0 || height < 0 || x + width > texture->width ||
      y + height > texture->height) {
    return refuse(*current, "glTexSubImage2D outside the texture", "the region must lie inside the texture");
  }
  storeTexels(*current, *texture, x, y, width, height, static_cast<const unsigned char*>(pixels));
}

void glEnable(GLenum capability) {
  if (!current) return;
  if (capability == GL_TEXTURE_2D)
    current->texturing = true;
  else
    refuse(*current, "glEnable(" + hex(capability) + ")", "only GL_TEXTURE_2D");
}

void glEnableClientState(GLenum array) {
  if (!current) return;
  if (array == GL_VERTEX_ARRAY)
    current->vertices.enabled = true;
  else if (array == GL_TEXTURE_COORD_ARRAY)
    current->texCoords.enabled = true;
  else
    refuse(*current, "glEnableClientState(" + hex(array) + ")", "vertex and texture coordinate arrays only");
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  if (!current || width < 0 || height < 0) return;
  current->viewport[0] = x;
  current->viewport[1] = y;
  current->viewport[2] = width;
  current->viewport[3] = height;
}

void glMatrixMode(GLenum mode) {
  if (!current) return;
  if (mode != GL_PROJECTION && mode != GL_MODELVIEW && mode != GL_TEXTURE) {
    refuse(*current, "glMatrixMode(" + hex(mode) + ")", "projection, model-view and texture matrices only");
  }
}

void glLoadIdentity() {}  // every matrix is the identity already and stays so

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (current) setArray(current->vertices, "glVertexPointer", size, type, stride, pointer);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (current) setArray(current->texCoords, "glTexCoordPointer", size, type, stride, pointer);
}

void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat) {
  if (!current) return;
  current->clearPixel = pack(current->surface->layout(), channel(red), channel(green), channel(blue));
}

void glClear(GLbitfield mask) {
  if (!current) return;
  if (mask & ~static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) {
    refuse(*current, "glClear(" + hex(mask) + ")", "colour, depth and stencil bits only");
  }
  if (!(mask & GL_COLOR_BUFFER_BIT)) return;  // there is no depth or stencil buffer to clear
  frameOf(*current);
  current->clearPending = true;
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  if (!current) return;
  SoftwareGlContext& gl = *current;
  if (mode != GL_TRIANGLE_STRIP || count != 4 || first < 0) {
    return refuse(gl, "glDrawArrays(" + hex(mode) + ", " + std::to_string(count) + " vertices)",
                  "a strip of 4 vertices only");
  }
  Texture* texture = boundTexture(gl);
  if (!gl.vertices.enabled || !gl.vertices.pointer || !gl.texCoords.enabled || !gl.texCoords.pointer ||
      !gl.texturing || !texture || texture->width == 0 || texture->height == 0) {
    return refuse(gl, "glDrawArrays without a texture, vertex and texture coordinate arrays",
                  "textured quads only");
  }
  Quad quad;
  if (!quadOf(gl, *texture, first, quad)) {
    return refuse(gl, "glDrawArrays of a quad that is not an axis-aligned rectangle", "axis-aligned quads only");
  }
  Span span = coverage(gl, quad);
  if (span.x0 >= span.x1 || span.y0 >= span.y1) return;
  if (upscaleQuad(gl, *texture, quad, span)) {
    const int drawn[4] = {span.x0, span.y0, span.x1, span.y1};
    return writeClear(gl, drawn);
  }
  writeClear(gl);
  sampleEachPixel(gl, *texture, quad, span);
}

}  // namespace served

constexpr GlDispatch kSoftwareGl = {
#define VOK_GL_SERVED(name, result, parameters, arguments) .name = &served::name,
    VOK_GL_ENTRY_POINTS(VOK_GL_SERVED)
#undef VOK_GL_SERVED
};

}  // namespace

SoftwareGlContext* createSoftwareGl(std::unique_ptr<WindowSurface> surface) {
  if (!surface) return nullptr;
  auto* context = new SoftwareGlContext;
  context->viewport[2] = surface->width();
  context->viewport[3] = surface->height();
  context->surface = std::move(surface);
  return context;
}

void destroySoftwareGl(SoftwareGlContext* context) {
  if (current == context) makeSoftwareGlCurrent(nullptr);
  delete context;
}

void makeSoftwareGlCurrent(SoftwareGlContext* context) {
  current = context;
  useGl(context ? &kSoftwareGl : nullptr);
}

SoftwareGlContext* currentSoftwareGl() { return current; }

void swapSoftwareGl(SoftwareGlContext* context) {
  if (!context || !context->frame) return;  // nothing drawn since the last swap: the window keeps its frame
  writeClear(*context);
  context->surface->present();
  context->frame = nullptr;
}

const WindowSurface& softwareGlSurface(const SoftwareGlContext* context) { return *context->surface; }

const GlDispatch& softwareGl() { return kSoftwareGl; }

}  // namespace vok::platform
