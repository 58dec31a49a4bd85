// The desktop program run on a private X server really draws its web interface: once the main
// page has loaded, its window shows the interface on the shell's dark canvas (a fresh profile
// starts dark) rather than an empty or one-colour page. The grab is kept as a PNG in the build's
// test-results folder for a person to look at.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/process_support.h"
#include "lib/interface_files.h"
#include "startup_x11.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = QUILLORY_DESKTOP_PROGRAM;
const fs::path kResultsFolder = QUILLORY_TEST_RESULTS_DIR;

// The dark canvas of the style sheets and the shell document: hsl(0 0% 7.843%), #141414.
constexpr std::uint32_t kDarkCanvas = 0x141414;
constexpr int kCanvasTolerance = 3;
// Text, borders and controls draw many shades; a page that drew nothing has one or two.
constexpr std::size_t kInterfaceColours = 16;

using test_support::read_text;
using test_support::wait_for_text;

std::string hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
  return text;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int x = static_cast<int>((a >> shift) & 0xff);
    const int y = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(x - y) > tolerance) return false;
  }
  return true;
}

struct Rect {
  unsigned long window = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The whole screen as 0x00RRGGBB pixels, row after row.
struct Screen {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

struct Colours {
  std::size_t distinct = 0;
  std::uint32_t dominant = 0;
  double dominant_share = 0;
};

Colours colours_in(const Screen& screen, const Rect& area) {
  std::unordered_map<std::uint32_t, std::size_t> counts;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint32_t* row = screen.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width);
    for (int x = area.x; x < area.x + area.width; ++x) ++counts[row[x]];
  }
  Colours out;
  out.distinct = counts.size();
  std::size_t best = 0;
  for (const auto& [colour, count] : counts) {
    if (count > best) {
      best = count;
      out.dominant = colour;
    }
  }
  const std::size_t all = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height);
  out.dominant_share = all == 0 ? 0 : static_cast<double>(best) / static_cast<double>(all);
  return out;
}

// One connection to the private display for finding the window and grabbing the screen.
class XConnection {
 public:
  explicit XConnection(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  bool open() const { return display_ != nullptr; }

  // The window and screen rectangle of the largest shown window titled `title`, clipped to the screen.
  std::optional<Rect> shown_window(const std::string& title) {
    std::optional<Rect> best;
    const Window root = DefaultRootWindow(display_);
    for (const testing::FoundWindow& found : testing::find_windows_titled(DisplayString(display_), title)) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, found.id, &attributes) == 0 || attributes.map_state != IsViewable) continue;
      int x = 0;
      int y = 0;
      Window child = 0;
      if (XTranslateCoordinates(display_, found.id, root, 0, 0, &x, &y, &child) == 0) continue;
      Rect rect{found.id, std::max(x, 0), std::max(y, 0), 0, 0};
      rect.width = std::min(x + attributes.width, DisplayWidth(display_, DefaultScreen(display_))) - rect.x;
      rect.height = std::min(y + attributes.height, DisplayHeight(display_, DefaultScreen(display_))) - rect.y;
      if (rect.width <= 0 || rect.height <= 0) continue;
      if (!best || rect.width * rect.height > best->width * best->height) best = rect;
    }
    return best;
  }

  std::optional<Screen> grab() {
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, root, &attributes) == 0) return std::nullopt;
    XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Screen screen{attributes.width, attributes.height, {}};
    screen.pixels.resize(static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height));
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      if (mask == 0) return 0u;
      int shift = 0;
      while (((mask >> shift) & 1u) == 0) ++shift;
      const unsigned long value = (pixel & mask) >> shift;
      const unsigned long top = mask >> shift;
      return static_cast<unsigned>(value * 255 / top);
    };
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        screen.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) + static_cast<std::size_t>(x)] =
            (channel(pixel, image->red_mask) << 16) | (channel(pixel, image->green_mask) << 8) |
            channel(pixel, image->blue_mask);
      }
    }
    XDestroyImage(image);
    return screen;
  }

 private:
  Display* display_;
};

bool write_png(const Screen& screen, const fs::path& file) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, screen.width);
  if (stride != screen.width * 4) return false;
  // cairo only reads the pixels while writing the file.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(screen.pixels.data()));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, screen.width, screen.height, stride);
  const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                       cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

class ShellScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_folder("quillory-shell-shot-");
    ASSERT_FALSE(root_.empty());
    for (const char* folder : {"config", "data", "cache", "runtime"}) fs::create_directories(root_ / folder);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { test_support::remove_temp_folder(root_); }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()}};
  }
  fs::path log_file() const { return root_ / "config" / "com.quillory.desktop" / "logs" / "stderr.log"; }

  fs::path root_;
};

TEST_F(ShellScreenshotTest, MainWindowShowsTheInterfaceOnTheDarkCanvas) {
  std::string why;
  const auto x_display = framework::testing::private_display(&why);
  if (!x_display) GTEST_SKIP() << "no X server for this test: " << why;
  // The program embeds the same table as this test: more than the shell document means the
  // interface was built before the program.
  const bool interface_built = interface_file_table().entries.size() > 1;

  auto child = framework::testing::ChildProcess::start({kProgram}, environment(), true);
  ASSERT_NE(child, nullptr);
  // Generous deadlines: on a loaded machine the software renderer can take many seconds; the
  // test ends as soon as the page has painted.
  ASSERT_TRUE(wait_for_text(log_file(), "startup_phase:main_page_finished", 60s)) << read_text(log_file());

  XConnection x(*x_display);
  ASSERT_TRUE(x.open());
  // A loaded page paints later; grab until its first paint shows what it should, or give up.
  std::optional<Rect> window;
  std::optional<Screen> screen;
  Colours seen;
  const auto paint_end = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    window = x.shown_window("Quillory");
    if (window) screen = x.grab();
    if (window && screen) {
      seen = colours_in(*screen, *window);
      const bool canvas = near(seen.dominant, kDarkCanvas, kCanvasTolerance);
      if (canvas && (!interface_built || seen.distinct > kInterfaceColours)) break;
    }
    if (std::chrono::steady_clock::now() >= paint_end) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(window.has_value()) << "no shown window titled Quillory";
  ASSERT_TRUE(screen.has_value()) << "the screen could not be grabbed";

  const fs::path shot = root_ / "shell.png";
  EXPECT_TRUE(write_png(*screen, shot));
  std::error_code copy_failed;
  fs::create_directories(kResultsFolder, copy_failed);
  fs::copy_file(shot, kResultsFolder / "shell.png", fs::copy_options::overwrite_existing, copy_failed);
  EXPECT_FALSE(copy_failed) << copy_failed.message();

  const std::string summary = "window " + std::to_string(window->width) + "x" + std::to_string(window->height) + ", " +
                              std::to_string(seen.distinct) + " colours, dominant " + hex(seen.dominant) + " (" +
                              std::to_string(static_cast<int>(seen.dominant_share * 100)) + "%); see " +
                              (kResultsFolder / "shell.png").string();
  EXPECT_TRUE(near(seen.dominant, kDarkCanvas, kCanvasTolerance)) << summary;
  if (interface_built) {
    EXPECT_GT(seen.distinct, kInterfaceColours) << summary;
  } else {
    // The shell document alone draws its canvas and nothing else.
    EXPECT_GT(seen.dominant_share, 0.9) << summary;
  }
  std::cout << "[ shot     ] " << summary << "\n";

  // Closed the way a user closes it; the program then ends by itself.
  ASSERT_TRUE(testing::ask_window_to_close(*x_display, window->window));
  EXPECT_EQ(child->wait(30s), 0);
}

}  // namespace
}  // namespace quillory::lib
