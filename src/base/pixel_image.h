#pragma once
// A plain RGB picture the core draws into (the speed graph, the map pictures) and writes as PNG,
// so that pictures need no window and no image library.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

class PixelImage {
public:
    PixelImage() = default;
    PixelImage(int width, int height, uint32_t rgb = 0xFFFFFF);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Pixels as 0xRRGGBB, row by row.
    const std::vector<uint32_t>& Pixels() const { return pixels_; }
    uint32_t At(int x, int y) const;
    void Set(int x, int y, uint32_t rgb);

    void Fill(uint32_t rgb);
    void FillRect(int x, int y, int w, int h, uint32_t rgb);
    void Frame(int x, int y, int w, int h, uint32_t rgb);
    // Both ends drawn; clipped to the picture. `dotted`: three pixels on, three off.
    void Line(int x0, int y0, int x1, int y1, uint32_t rgb, bool dotted = false);

    // Text in the built-in 5 x 7 font (6 pixels a character, `bold` one pixel wider), its top
    // left at (x, y); characters it lacks are drawn as a box.
    void Text(int x, int y, std::string_view text, uint32_t rgb, bool bold = false);
    static int TextWidth(std::string_view text, bool bold = false);
    static constexpr int kTextHeight = 7;

    // The picture as a PNG file (8-bit RGB). False when the file cannot be written.
    bool WritePng(const std::string& path) const;
    std::string PngBytes() const;

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace kvl
