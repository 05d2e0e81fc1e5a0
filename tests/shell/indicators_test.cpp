/*
 * These tests cover RegisterLeds, which on each Update reads the status from the channel's control
 * port, and on a later tick reads the error register, returning a LedRepaint that holds only the
 * colours and texts that changed. Panel stands in for the window by applying each repaint and
 * counting the ones that are not empty. The last test covers SliderState, which turns slider
 * positions into label texts and into channel time-outs counted in clock ticks.
 */
#include "shell/register_leds.h"

#include <gtest/gtest.h>

#include <map>

#include "support/expecting_port_space.h"
#include "shell/sliders.h"

namespace kvl {
namespace {

// The window's view of the indicators: colours by form name and the two value labels.
struct Panel {
    std::map<std::string, uint32_t> color;
    std::string st = "00", er = "00";
    int repaints = 0;
    // Texts change only when their flag is set, and each painted indicator's colour is stored
    // under its form name.
    void Apply(const LedRepaint& r) {
        if (r.statusChanged) st = r.statusText;
        if (r.errorChanged) er = r.errorText;
        for (int i = 0; i < r.paintCount; ++i) color[IndicatorName(r.paints[static_cast<size_t>(i)].which)] = r.paints[static_cast<size_t>(i)].color;
        repaints += r.Empty() ? 0 : 1;
    }
};

class IndicatorTest : public testing::Test {
protected:
    void Tick() { panel.Apply(leds.Update(ports, ch)); }
    ScriptedPortSpace ports;
    AtaChannel ch;  // 170h / 376h
    RegisterLeds leds;
    Panel panel;
};

TEST_F(IndicatorTest, ReadyAfterBusyLightsTheStatusAndReadsErrorsOneTickLater) {
    // The two queued reads return 80h (BSY) and then 50h (DRDY with DSC).
    ports.Queue(0x376, {0x80, 0x50});
    ports.Set(0x171, 0x00);
    Tick();
    EXPECT_EQ(panel.color["BsyLed"], rgb::kLime);
    EXPECT_EQ(panel.st, "80");
    Tick();
    EXPECT_EQ(panel.color["BsyLed"], rgb::kBlack);
    EXPECT_EQ(panel.color["DRDYLed"], rgb::kBlue);
    EXPECT_EQ(panel.color["DRSCLed"], rgb::kBlue);
    EXPECT_EQ(panel.color["DRQLed"], rgb::kBlack);
    EXPECT_EQ(panel.color["INXLabel"], rgb::kWhite);
    EXPECT_EQ(panel.st, "50");
    // The error register is read only on a tick whose status did not change.
    EXPECT_EQ(ports.ReadCount(0x171), 0u);  // not on a tick that saw the status change
    Tick();
    EXPECT_EQ(ports.ReadCount(0x171), 1u);
    // The error register reads 00h, which equals the start value, so that tick produces no
    // repaint, and the count stays at 2.
    EXPECT_EQ(panel.er, "00");  // unchanged from the start value: nothing repainted
    EXPECT_EQ(panel.repaints, 2);
}

TEST_F(IndicatorTest, ErrorBitsShowOnTheNextTick) {
    // Status 51h has the ERR bit set, and error 04h is ABRT in the ATA error register.
    ports.Set(0x376, 0x51);
    ports.Set(0x171, 0x04);
    Tick();
    EXPECT_EQ(panel.color["ErrLed"], rgb::kRed);
    EXPECT_EQ(panel.er, "00");
    Tick();
    EXPECT_EQ(panel.er, "04");
    EXPECT_EQ(panel.color["ABRTLabel"], rgb::kRed);
    for (const char* grey : {"AmnfLabel", "T0nfLabel", "IDNFLabel", "UNCLabel", "BBKLabel"}) {
        EXPECT_EQ(panel.color[grey], rgb::kGrey) << grey;
    }
    Tick();
    EXPECT_EQ(panel.repaints, 2);
}

TEST_F(IndicatorTest, StatusThatStaysBusyRepaintsOnceAndNeverReadsTheErrorRegister) {
    // BSY makes the other status bits meaningless, so FFh is treated the same as 80h.
    for (uint8_t busy : {uint8_t{0x80}, uint8_t{0xFF}}) {
        SCOPED_TRACE(busy);
        RegisterLeds fresh;
        // Each pass starts from fresh indicators and a fresh panel.
        leds = fresh;
        panel = Panel{};
        ports.ClearLog();
        ports.Set(0x376, busy);
        ports.Set(0x171, 0x04);
        for (int i = 0; i < 5; ++i) Tick();
        EXPECT_EQ(panel.repaints, 1);
        EXPECT_EQ(panel.er, "00");
        EXPECT_EQ(panel.color.size(), 3u);  // BsyLed, DRQLed, ErrLed only
        EXPECT_EQ(ports.ReadCount(0x171), 0u);
        EXPECT_TRUE(ports.Writes().empty());
    }
}

TEST_F(IndicatorTest, ReadsTheControlPortWhateverTheStatusPortIs) {
    // The status port is set to 177h, but Update reads the control port, 376h.
    ch.StatusPort = 0x177;
    ports.Set(0x376, 0x50);
    ports.Set(0x177, 0x80);
    Tick();
    EXPECT_EQ(panel.st, "50");
    EXPECT_EQ(ports.ReadCount(0x177), 0u);
}

TEST(Sliders, LabelsTimeOutsAndClamping) {
    TimeBase time;
    time.SetCpuMHz(2993.12);
    // TicksPer100us times 10 gives the ticks per millisecond.
    const uint64_t ticksPerMs = static_cast<uint64_t>(time.TicksPer100us) * 10;
    AtaChannel ch;
    SliderState s;
    // DRQ positions count in 10 ms steps, so 25 gives 250 ms. BSY and DRDY positions count in
    // seconds.
    EXPECT_EQ(s.OnDrq(ch, time, 25), "250ms");
    EXPECT_EQ(ch.DrqTimeout, 250 * ticksPerMs);
    EXPECT_EQ(s.OnBsy(ch, time, 20), "20 s");
    EXPECT_EQ(ch.BsyTimeout, 20000 * ticksPerMs);
    EXPECT_EQ(s.OnDrdy(ch, time, 20), "10 s");  // clamped to the slider's maximum
    EXPECT_EQ(s.drdy, 10);
    EXPECT_EQ(ch.DrdyTimeout, 10000 * ticksPerMs);
    // Position 0 is raised to the 1 s minimum.
    EXPECT_EQ(s.OnBsy(ch, time, 0), "1 s");
    EXPECT_EQ(DrqLabel(kDrqSlider.design), "100ms");
}

}  // namespace
}  // namespace kvl
