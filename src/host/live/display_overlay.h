// The on-screen display over the live window's scaled picture, never in the refresh
// itself (screenshots and the frames runs never see it): one line of text in a small
// bitmap font of our own, light grey on a box that darkens the picture beneath, at the
// picture's bottom left, sized to the picture.
#ifndef INTRO_HOST_LIVE_DISPLAY_OVERLAY_H_
#define INTRO_HOST_LIVE_DISPLAY_OVERLAY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/sharp_scaler.h"

namespace intro::host {

// The font: 5x7 glyphs (descenders below) for printable ASCII, on a 6x10 cell.
inline constexpr int kGlyphWidth = 5, kGlyphHeight = 9, kCellWidth = 6;
// The glyph's rows top to bottom, bit 4 the leftmost column; a blank for a character
// the font does not have.
const uint8_t* Glyph(char c);

class DisplayOverlay {
 public:
  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Box&) const = default;
  };

  // The line to show, "" for none.
  void SetText(std::string_view text) { text_ = text; }
  const std::string& text() const { return text_; }
  // Where the box goes on a picture of `width` x `height` (empty: no text, or no room).
  Box Place(int width, int height) const;

  // Brings the display on the picture (0x00RRGGBB, rows `pitch` pixels apart) up to
  // date. The rows in `fresh` were just drawn from the refresh (all of them with
  // `all_fresh`: a new picture); every other row holds what the last call left there.
  // Appends to `changed` the boxes it drew or cleared outside those rows' news.
  void Draw(uint32_t* picture, int pitch, int width, int height,
            const std::vector<SharpScaler::Band>& fresh, bool all_fresh,
            std::vector<Box>* changed = nullptr);

 private:
  void Compose(uint32_t* picture, int pitch, const Box& box, int s) const;

  std::string text_;
  Box drawn_;                    // where the display is on the picture now
  std::string drawn_text_;       // and what it says
  std::vector<uint32_t> under_;  // the picture beneath it
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_DISPLAY_OVERLAY_H_
