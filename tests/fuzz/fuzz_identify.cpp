// Any 512 bytes as an IDENTIFY block: the decoder, the passport rows, the panes and the
// clipboard text never crash, and the size is one a drive can have.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/lba_math.h"
#include "fuzz_check.h"
#include "identify/identify_decode.h"
#include "identify/passport_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kvl;
    IdentifyWords w{};
    std::memcpy(w.data(), data, std::min(size, sizeof w));
    DrivePassport p;
    const int64_t size48 = DecodeIdentify(w, p);
    FUZZ_CHECK(size48 >= 0 && size48 <= kMaxDriveSectors);
    FUZZ_CHECK(!p.LbaSupported || p.MaxLba == size48);
    PassportProbes probes;
    for (const bool real : {false, true}) {
        const auto rows = BuildPassportRows(w, p, probes, real);
        FUZZ_CHECK(!rows.empty());
        (void)PassportClipboardText(rows);
    }
    (void)PanesFor(p);
    return 0;
}
