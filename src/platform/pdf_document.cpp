#include "platform/pdf_document.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tenvo::pdf {

namespace {

// A4 in points, and the margins of 20 mm: 80 columns of the 10-point font fill the line.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.890;
constexpr double kMargin = 56.693;
constexpr char kFont[] = "DejaVu Sans Mono 10";

}  // namespace

struct Document::State {
  std::string path;
  std::string partial_path;  // written here, renamed to path once complete
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoLayout* layout = nullptr;
  double line_height = 0;
  int lines_per_page = 0;

  // Ends the document's objects and gives back pango's font map with its caches: a run makes at most
  // one document per notice step. (fontconfig keeps its configuration for the process, as it is meant to.)
  void release() {
    if (!surface) return;
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    layout = nullptr;
    cr = nullptr;
    surface = nullptr;
    pango_cairo_font_map_set_default(nullptr);
  }

  // Sets one line with its top at y, from the left margin; a line wider than the text area is narrowed.
  void draw_line(const std::string& text, double x, double y, bool centred) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
    int width_units = 0;
    int height_units = 0;
    pango_layout_get_size(layout, &width_units, &height_units);
    const double width = static_cast<double>(width_units) / PANGO_SCALE;
    const double room = kPageWidth - 2 * kMargin;
    cairo_save(cr);
    cairo_move_to(cr, centred ? (kPageWidth - std::min(width, room)) / 2 : x, y);
    if (width > room) cairo_scale(cr, room / width, 1);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
};

Document::Document() : state_(std::make_unique<State>()) {}

Document::~Document() {
  if (!state_->surface) return;
  // Finishing writes what cairo still holds; the file is incomplete and goes.
  state_->release();
  unlink(state_->partial_path.c_str());
}

bool Document::open(const std::string& path, std::string& error) {
  State& s = *state_;
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0) {
    error = "o arquivo já existe";
    return false;
  }
  s.path = path;
  s.partial_path = path + ".part";
  // Cairo reports only a write error; the reason comes from trying the file first.
  std::FILE* probe = std::fopen(s.partial_path.c_str(), "wb");
  if (!probe) {
    error = std::strerror(errno);
    return false;
  }
  std::fclose(probe);
  s.surface = cairo_pdf_surface_create(s.partial_path.c_str(), kPageWidth, kPageHeight);
  s.cr = cairo_create(s.surface);
  s.layout = pango_cairo_create_layout(s.cr);
  if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(cairo_surface_status(s.surface));
    s.release();
    unlink(s.partial_path.c_str());
    return false;
  }
  PangoFontDescription* font = pango_font_description_from_string(kFont);
  pango_layout_set_font_description(s.layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(s.layout, "X", -1);
  int width_units = 0;
  int height_units = 0;
  pango_layout_get_size(s.layout, &width_units, &height_units);
  s.line_height = static_cast<double>(height_units) / PANGO_SCALE;
  // The last two lines of the text area hold a gap and the page footer.
  s.lines_per_page = std::max(1, static_cast<int>((kPageHeight - 2 * kMargin) / s.line_height) - 2);
  return true;
}

void Document::add_letter(const std::vector<std::string>& lines) {
  State& s = *state_;
  const size_t per_page = static_cast<size_t>(s.lines_per_page);
  const size_t pages = std::max<size_t>(1, (lines.size() + per_page - 1) / per_page);
  for (size_t page = 0; page < pages; ++page) {
    const size_t first = page * per_page;
    const size_t last = std::min(lines.size(), first + per_page);
    for (size_t k = first; k < last; ++k) {
      s.draw_line(lines[k], kMargin, kMargin + static_cast<double>(k - first) * s.line_height, false);
    }
    const std::string footer = "página " + std::to_string(page + 1) + " de " + std::to_string(pages);
    s.draw_line(footer, kMargin, kPageHeight - kMargin - s.line_height, true);
    cairo_show_page(s.cr);
  }
}

bool Document::close(std::string& error) {
  State& s = *state_;
  cairo_surface_finish(s.surface);
  const cairo_status_t status = cairo_surface_status(s.surface);
  s.release();
  if (status != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(status);
    unlink(s.partial_path.c_str());
    return false;
  }
  if (rename(s.partial_path.c_str(), s.path.c_str()) != 0) {
    error = std::strerror(errno);
    unlink(s.partial_path.c_str());
    return false;
  }
  return true;
}

}  // namespace tenvo::pdf
