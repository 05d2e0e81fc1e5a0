#pragma once
// A small register-level drive for the passport tests that need what no drive does on request:
// it answers IDENTIFY, READ NATIVE MAX (28/48), SET FEATURES and CHECK POWER MODE with any block a
// test writes, aborts any other command, and can be told to time out or fail each of them.
// Constants are the ATA standard's.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ata/port_space.h"
#include "ata/virtual_clock.h"
#include "identify/drive_passport.h"

namespace kvl::test {

class FakeIdentifyDrive : public PortSpace {
public:
    explicit FakeIdentifyDrive(VirtualClock& clock, uint16_t base = 0x170, uint16_t ctrl = 0x376)
        : clock_(clock), base_(base), ctrl_(ctrl) {}

    IdentifyWords identify{};
    uint64_t nativeMax = 0;            // the last LBA READ NATIVE MAX reports
    uint8_t powerState = 0xFF;         // CHECK POWER MODE's count
    std::set<uint8_t> hangs;           // commands that leave BSY set
    std::set<uint8_t> aborts;          // commands answered with ERR / ABRT
    bool registersEcho = true;
    bool notReady = false;             // status without DRDY
    bool identifyWithoutDrq = false;   // IDENTIFY ends without a data phase
    std::vector<uint8_t> commands;     // every command written

    uint8_t In8(uint16_t port) override {
        clock_.OnPortAccess();
        const int r = port - base_;
        if (port == ctrl_ || r == 7) {
            // Polling a hung drive: let virtual time pass quickly so time-outs end soon.
            if (busy_ || notReady || identifyWithoutDrq) clock_.Advance(clock_.TicksFromMicros(1000));
            return Status();
        }
        if (r == 1) return error_;
        if (r >= 2 && r <= 5) {
            if (!registersEcho) return 0xFF;
            return hob_ ? hobRegs_[r] : regs_[r];
        }
        if (r == 6) return regs_[6];
        return 0xFF;
    }
    uint16_t In16(uint16_t port) override {
        clock_.OnPortAccess();
        if (port != base_ || !drq_) return 0xFFFF;
        const uint16_t w = identify[pos_++];
        if (pos_ == 256) drq_ = false;
        return w;
    }
    uint32_t In32(uint16_t) override { clock_.OnPortAccess(); return 0xFFFFFFFF; }
    void Out8(uint16_t port, uint8_t v) override {
        clock_.OnPortAccess();
        if (port == ctrl_) {
            hob_ = (v & 0x80) != 0;
            if (v & 0x04) { busy_ = false; drq_ = false; error_ = 1; }
            return;
        }
        const int r = port - base_;
        if (r >= 1 && r <= 5) {
            hobRegs_[r] = regs_[r];
            regs_[r] = v;
        } else if (r == 6) {
            regs_[6] = v;
        } else if (r == 7) {
            Execute(v);
        }
    }
    void Out16(uint16_t, uint16_t) override { clock_.OnPortAccess(); }
    void Out32(uint16_t, uint32_t) override { clock_.OnPortAccess(); }

    int CountOf(uint8_t command) const {
        int n = 0;
        for (uint8_t c : commands) n += c == command;
        return n;
    }

private:
    uint8_t Status() const {
        if (busy_) return 0x80;
        uint8_t s = notReady ? 0x00 : 0x50;
        if (drq_) s |= 0x08;
        return s | (err_ ? 0x01 : 0);
    }
    void Execute(uint8_t command) {
        commands.push_back(command);
        drq_ = false;
        err_ = false;
        error_ = 0;
        if (hangs.count(command)) { busy_ = true; return; }
        if (aborts.count(command)) { err_ = true; error_ = 0x04; return; }
        switch (command) {
            case 0xEC: drq_ = !identifyWithoutDrq; pos_ = 0; break;
            case 0xF8: {
                regs_[3] = nativeMax & 0xFF;
                regs_[4] = (nativeMax >> 8) & 0xFF;
                regs_[5] = (nativeMax >> 16) & 0xFF;
                regs_[6] = static_cast<uint8_t>((regs_[6] & 0xF0) | ((nativeMax >> 24) & 0x0F));
                break;
            }
            case 0x27: {
                for (int i = 0; i < 3; ++i) {
                    regs_[3 + i] = (nativeMax >> (8 * i)) & 0xFF;
                    hobRegs_[3 + i] = (nativeMax >> (24 + 8 * i)) & 0xFF;
                }
                break;
            }
            case 0xEF: break;
            case 0xE5: regs_[2] = powerState; break;
            default: err_ = true; error_ = 0x04;
        }
    }

    VirtualClock& clock_;
    uint16_t base_, ctrl_;
    uint8_t regs_[8] = {};
    uint8_t hobRegs_[8] = {};
    bool hob_ = false;
    bool busy_ = false;
    bool drq_ = false;
    bool err_ = false;
    uint8_t error_ = 0;
    int pos_ = 0;
};

// Builds IDENTIFY blocks for tests: text fields are stored with each word's two characters
// swapped, as a drive does.
inline void PutText(IdentifyWords& w, int first, int count, const char* text) {
    std::string s(text);
    s.resize(static_cast<size_t>(count) * 2, ' ');
    for (int i = 0; i < count; ++i) {
        w[first + i] = static_cast<uint16_t>((static_cast<uint8_t>(s[2 * i]) << 8) | static_cast<uint8_t>(s[2 * i + 1]));
    }
}

// A plausible 48-bit UDMA-5 drive with S.M.A.R.T., AAM, HPA and security supported.
inline IdentifyWords SampleIdentify() {
    IdentifyWords w{};
    w[1] = 16383; w[3] = 16; w[6] = 63;
    PutText(w, 10, 10, "  SN0001");
    PutText(w, 23, 4, "FW1.0");
    PutText(w, 27, 20, "KORVELIN TEST DRIVE");
    w[21] = 16384;
    w[49] = (1 << 9) | (1 << 8);
    w[60] = 0xFFFF; w[61] = 0x0FFF;
    w[76] = 0x0106;
    w[82] = (1 << 0) | (1 << 10);
    w[83] = (1 << 10) | (1 << 9) | (1 << 3);
    w[84] = 0x0003;
    w[85] = (1 << 0) | (1 << 5) | (1 << 6);
    w[88] = 0x003F;
    w[89] = 30;
    w[91] = 0x00FE;
    w[94] = 0x8080;
    w[100] = 0x5000; w[101] = 0x0950;  // 156258304 sectors
    w[128] = 0x0001;
    return w;
}

}  // namespace kvl::test
