/*
 * Draws into a 24-bit RGB pixel buffer (rectangles, frames, Bresenham lines and text in a 5x7
 * font) and encodes it as PNG. Every drawing call clips to the image, so points outside it are
 * ignored. PngBytes lays the pixels out as unfiltered scanlines, compresses them with a small
 * deflate encoder that writes one fixed-Huffman block found by greedy matching, and wraps the
 * result in IHDR, IDAT and IEND chunks, each closed with a CRC-32.
 */
#include "base/pixel_image.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/crc32.h"
#include "base/sector_file.h"

namespace kvl {

namespace {

// 5 x 7 glyphs, one string of 35 characters each ('#' is ink), row by row.
struct Glyph {
    char c;
    const char* rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "#####...#...#.....#.....##...#.###."},
    {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
    {'6', "..##..#...#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#...#..##.."},
    {'.', "..........................##...##.."}, {'(', "...#...#...#....#....#.....#.....#."},
    {')', ".#.....#.....#....#....#...#...#..."}, {'/', ".........#...#...#...#...#........."},
    {'M', "#...###.###.#.##.#.##...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
    {'b', "#....#....#.##.##..##...##...#####."}, {'s', "...........#####.....###.....#####."},
    {'*', ".......#..#.#.#.###.#.#.#..#......."}, {'x', "..........#...#.#.#...#...#.#.#...#"},
    {'S', ".#####....#.....###.....#....#####."}, {'!', "..#....#....#....#....#.........#.."},
    {'A', ".###.#...##...#######...##...##...#"}, {'T', "#####..#....#....#....#....#....#.."},
    {'N', "#...##...###..##.#.##..###...##...#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'W', "#...##...##...##.#.##.#.##.#.#.#.#."}, {'<', "...#...#...#...#.....#.....#.....#."},
    {'>', ".#.....#.....#.....#...#...#...#..."}, {'-', "...............#####..............."},
    {' ', "..................................."}, {'?', "######...##...##...##...##...######"},

};

// Linear search of the table; nullptr for a character it lacks, which Text then draws with the '?'
// glyph.
const char* GlyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return nullptr;
}

// ---- PNG: zlib stream with one fixed-Huffman deflate block (greedy matches).

class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    void Bits(uint32_t value, int count) {
        // Bits are packed least significant first into a 64-bit accumulator and every whole byte
        // is sent at once, so at most 7 bits wait between calls.
        acc_ |= static_cast<uint64_t>(value) << used_;
        used_ += count;
        while (used_ >= 8) {
            out_.push_back(static_cast<char>(acc_ & 0xFF));
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void Code(uint32_t code, int count) {
        uint32_t r = 0;
        // Reverses the bit order: Code(0b110, 3) passes 0b011 to Bits.
        for (int i = 0; i < count; ++i) r |= ((code >> i) & 1u) << (count - 1 - i);
        Bits(r, count);
    }
    void Flush() {
        // The last partial byte goes out padded with zero bits.
        if (used_ > 0) out_.push_back(static_cast<char>(acc_ & 0xFF));
        acc_ = 0;
        used_ = 0;
    }

private:
    std::string& out_;
    uint64_t acc_ = 0;
    int used_ = 0;
};

void Literal(BitWriter& w, int v) {
    // The four ranges of the fixed Huffman table: 0-143 take 8-bit codes from 0x30, 144-255 9-bit
    // codes from 0x190, 256-279 7-bit codes from 0, and 280-287 8-bit codes from 0xC0.
    if (v < 144) w.Code(static_cast<uint32_t>(0x30 + v), 8);
    else if (v < 256) w.Code(static_cast<uint32_t>(0x190 + v - 144), 9);
    else if (v < 280) w.Code(static_cast<uint32_t>(v - 256), 7);
    else w.Code(static_cast<uint32_t>(0xC0 + v - 280), 8);
}

constexpr int kLenBase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLenExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistBase[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void Match(BitWriter& w, int length, int distance) {
    // Searches down for the largest base not above the length: length 12 stops at index 8 (base
    // 11), sends symbol 265 and one extra bit of value 1.
    int i = 28;
    while (kLenBase[i] > length) --i;
    Literal(w, 257 + i);
    w.Bits(static_cast<uint32_t>(length - kLenBase[i]), kLenExtra[i]);
    int d = 29;
    while (kDistBase[d] > distance) --d;
    // Fixed-Huffman distance codes are all five bits, so the code index itself is sent; distance 3
    // gives code 2 and no extra bits.
    w.Code(static_cast<uint32_t>(d), 5);
    w.Bits(static_cast<uint32_t>(distance - kDistBase[d]), kDistExtra[d]);
}

std::string Deflate(const std::string& in) {
    std::string out;
    // The two zlib header bytes come before the deflate data, and the Adler-32 of the input
    // follows it.
    out.push_back(0x78);
    out.push_back(0x01);
    BitWriter w(out);
    w.Bits(1, 1);  // the last block
    w.Bits(1, 2);  // fixed Huffman codes
    constexpr int kHashBits = 15, kWindow = 32768, kMaxLen = 258;
    // Maps a hash of three bytes to the latest position seen with that hash; -1 means none yet.
    std::vector<int> head(size_t{1} << kHashBits, -1);
    const int n = static_cast<int>(in.size());
    auto hash = [&](int p) {
        const uint32_t v = static_cast<uint8_t>(in[static_cast<size_t>(p)]) |
                           static_cast<uint8_t>(in[static_cast<size_t>(p) + 1]) << 8 |
                           static_cast<uint32_t>(static_cast<uint8_t>(in[static_cast<size_t>(p) + 2])) << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    int p = 0;
    while (p < n) {
        int bestLen = 0, bestDist = 0;
        // A hash needs three bytes, so the last two positions never start a match.
        if (p + 2 < n) {
            const uint32_t h = hash(p);
            const int cand = head[h];
            head[h] = p;
            // The previous pixel (three bytes back) is the usual match of a flat picture.
            for (int c : {cand, p - 3}) {
                // A candidate must lie before p and within the 32768-byte window; a head entry may
                // point at bytes that only share the hash, which the compare below catches.
                if (c < 0 || c >= p || p - c > kWindow) continue;
                int len = 0;
                while (len < kMaxLen && p + len < n && in[static_cast<size_t>(c + len)] == in[static_cast<size_t>(p + len)]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = p - c;
                }
            }
        }
        if (bestLen >= 3) {
            Match(w, bestLen, bestDist);
            // Only every 16th position inside a match is hashed, so long matches stay cheap while
            // later matches starting there can be missed.
            for (int k = 1; k < bestLen && p + k + 2 < n; k += 16) head[hash(p + k)] = p + k;
            p += bestLen;
        } else {
            Literal(w, static_cast<uint8_t>(in[static_cast<size_t>(p)]));
            ++p;
        }
    }
    // Symbol 256 ends the block.
    Literal(w, 256);
    w.Flush();
    uint32_t a = 1, b = 0;
    for (char c : in) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16) | a;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((adler >> s) & 0xFF));
    return out;
}


void Be32(std::string& s, uint32_t v) {
    for (int k = 24; k >= 0; k -= 8) s.push_back(static_cast<char>((v >> k) & 0xFF));
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    Be32(png, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so the start is taken after the
    // length is written.
    const size_t start = png.size();
    png.append(type, 4);
    png += data;
    Be32(png, Crc32(reinterpret_cast<const uint8_t*>(png.data()) + start, png.size() - start));
}

}  // namespace

PixelImage::PixelImage(int width, int height, uint32_t rgb)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), rgb & 0xFFFFFF) {}

uint32_t PixelImage::At(int x, int y) const {
    // Reads outside the image give 0.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void PixelImage::Set(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = rgb & 0xFFFFFF;
}

void PixelImage::Fill(uint32_t rgb) { std::fill(pixels_.begin(), pixels_.end(), rgb & 0xFFFFFF); }

void PixelImage::FillRect(int x, int y, int w, int h, uint32_t rgb) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    // Clipped to the image; when the clipped width is empty, max(x0, x1) keeps the fill range from
    // running backwards.
    const int x1 = std::min(width_, x + w), y1 = std::min(height_, y + h);
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t* row = pixels_.data() + static_cast<size_t>(yy) * static_cast<size_t>(width_);
        std::fill(row + x0, row + std::max(x0, x1), rgb & 0xFFFFFF);
    }
}

void PixelImage::Frame(int x, int y, int w, int h, uint32_t rgb) {
    if (w <= 0 || h <= 0) return;
    // With w or h of 1 the opposite edges coincide and are drawn twice.
    Line(x, y, x + w - 1, y, rgb);
    Line(x, y + h - 1, x + w - 1, y + h - 1, rgb);
    Line(x, y, x, y + h - 1, rgb);
    Line(x + w - 1, y, x + w - 1, y + h - 1, rgb);
}

void PixelImage::Line(int x0, int y0, int x1, int y1, uint32_t rgb, bool dotted) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (int step = 0;; ++step) {
        // Dotted lines draw three steps and skip three: steps 0-2 on, 3-5 off.
        if (!dotted || step % 6 < 3) Set(x0, y0, rgb);
        if (x0 == x1 && y0 == y1) break;
        // Bresenham error step; both branches may fire on one step, giving a diagonal move.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void PixelImage::Text(int x, int y, std::string_view text, uint32_t rgb, bool bold) {
    for (char c : text) {
        const char* rows = GlyphOf(c);
        if (!rows) rows = GlyphOf('?');
        for (int r = 0; r < 7; ++r) {
            for (int col = 0; col < 5; ++col) {
                if (rows[r * 5 + col] != '#') continue;
                Set(x + col, y + r, rgb);
                if (bold) Set(x + col + 1, y + r, rgb);
            }
        }
        // Each glyph is 5 pixels wide plus a gap of one; bold sets every ink pixel again one to
        // the right, so its advance is 7.
        x += bold ? 7 : 6;
    }
}

int PixelImage::TextWidth(std::string_view text, bool bold) {
    if (text.empty()) return 0;
    // The gap after the last glyph is not counted: "12" is 2 * 6 - 1 = 11 pixels wide, 13 in bold.
    return static_cast<int>(text.size()) * (bold ? 7 : 6) - 1;
}

std::string PixelImage::PngBytes() const {
    std::string raw;
    raw.reserve(static_cast<size_t>(height_) * (static_cast<size_t>(width_) * 3 + 1));
    for (int y = 0; y < height_; ++y) {
        // Each scanline starts with filter type 0, so raw holds height * (3 * width + 1) bytes, as
        // reserved above.
        raw.push_back(0);  // no filter
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
            raw.push_back(static_cast<char>((p >> 16) & 0xFF));
            raw.push_back(static_cast<char>((p >> 8) & 0xFF));
            raw.push_back(static_cast<char>(p & 0xFF));
        }
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Be32(header, static_cast<uint32_t>(width_));
    Be32(header, static_cast<uint32_t>(height_));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", Deflate(raw));
    Chunk(png, "IEND", {});
    return png;
}

// True only when WriteSavedFile gives back an empty string.
bool PixelImage::WritePng(const std::string& path) const { return WriteSavedFile(path, PngBytes()).empty(); }

}  // namespace kvl
