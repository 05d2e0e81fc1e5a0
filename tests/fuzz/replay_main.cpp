// The fuzz targets without libFuzzer (any compiler): every seed, every saved finding, then a
// fixed number of deterministic mutations of them. A failed check aborts, as under libFuzzer.
//
//   fuzz_X [--runs N] [--max-len N] SEED...
// A SEED is a file, a folder (its regular files, recursively), or NAMES@FOLDER: for each folder
// under FOLDER holding every one of NAMES ("smart.bin+thresholds.bin"), their concatenation.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t b = 0;
    for (size_t e; (e = s.find(sep, b)) != std::string::npos; b = e + 1) parts.push_back(s.substr(b, e - b));
    parts.push_back(s.substr(b));
    return parts;
}

void AddSeeds(const std::string& arg, std::vector<Bytes>& seeds) {
    std::error_code ec;
    if (const size_t at = arg.find('@'); at != std::string::npos) {
        const std::vector<std::string> names = Split(arg.substr(0, at), '+');
        const fs::path root = arg.substr(at + 1);
        if (!fs::is_directory(root, ec)) return;
        std::vector<fs::path> folders{root};
        for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
            if (e.is_directory()) folders.push_back(e.path());
        }
        std::sort(folders.begin(), folders.end());
        for (const fs::path& f : folders) {
            Bytes joined;
            bool all = true;
            for (const std::string& n : names) {
                all = all && fs::is_regular_file(f / n, ec);
                if (all) joined += ReadAll(f / n);
            }
            if (all) seeds.push_back(joined);
        }
        return;
    }
    if (fs::is_directory(arg, ec)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(arg, ec)) {
            if (e.is_regular_file()) files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) seeds.push_back(ReadAll(f));
    } else if (fs::is_regular_file(arg, ec)) {
        seeds.push_back(ReadAll(arg));
    }
}

// One mutation of the kinds that found the faults: bytes flipped, set to a boundary, inserted,
// erased, repeated, or a piece of another seed spliced in.
void Mutate(Bytes& b, const std::vector<Bytes>& seeds, std::mt19937_64& rng, size_t maxLen) {
    const auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    static const uint8_t kBoundary[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '-', '.', ',', ' ', '\n', '"', '\\', '9', 0xC3};
    switch (rng() % 7) {
        case 0:
            if (!b.empty()) b[pick(b.size())] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1:
            if (!b.empty()) b[pick(b.size())] = static_cast<char>(kBoundary[pick(sizeof kBoundary)]);
            break;
        case 2: {
            const size_t n = 1 + pick(8);
            Bytes ins;
            for (size_t i = 0; i < n; ++i) ins.push_back(static_cast<char>(rng()));
            b.insert(pick(b.size() + 1), ins);
            break;
        }
        case 3:
            if (!b.empty()) {
                const size_t at = pick(b.size());
                b.erase(at, 1 + pick(std::min<size_t>(16, b.size() - at)));
            }
            break;
        case 4:
            if (!b.empty()) {
                const size_t at = pick(b.size());
                const Bytes piece = b.substr(at, 1 + pick(32));
                b.insert(pick(b.size() + 1), piece);
            }
            break;
        case 5:
            if (!seeds.empty()) {
                const Bytes& other = seeds[pick(seeds.size())];
                if (!other.empty()) {
                    const size_t at = pick(other.size());
                    b.insert(pick(b.size() + 1), other.substr(at, 1 + pick(64)));
                }
            }
            break;
        default: {
            // A run of digits: the numbers of sizes, geometry and ranges at their limits.
            static const char* kNumbers[] = {"2147483647", "-2147483648", "9223372036854775807", "281474976710657",
                                            "99999999999999999999", "0", "-1", "4294967296"};
            b.insert(pick(b.size() + 1), kNumbers[pick(std::size(kNumbers))]);
            break;
        }
    }
    if (b.size() > maxLen) b.resize(maxLen);
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 1000;
    size_t maxLen = 4096;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::atol(argv[++i]);
        else if (a == "--max-len" && i + 1 < argc) maxLen = static_cast<size_t>(std::atol(argv[++i]));
        else AddSeeds(a, seeds);
    }
    for (const Bytes& s : seeds) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    if (seeds.empty()) seeds.emplace_back();
    std::mt19937_64 rng(0x4B564C);  // fixed: a finding here is repeatable
    for (long r = 0; r < runs; ++r) {
        Bytes b = seeds[static_cast<size_t>(rng() % seeds.size())];
        for (int m = 1 + static_cast<int>(rng() % 4); m > 0; --m) Mutate(b, seeds, rng, maxLen);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    }
    std::printf("%zu seeds, %ld mutations: no finding\n", seeds.size(), runs);
    return 0;
}
