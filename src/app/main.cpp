/*
 * Program entry point. It parses the command line and answers, before Qt starts, the requests that
 * need no window: usage, version, and a disk list when there is no display. Usage and display
 * problems exit with code 2. It then builds the program's I/O and the main window, runs start-up,
 * hands the disk device to the passport and report bindings, and shows the window. Two modes end
 * without entering the event loop: saving screenshots, and printing how long start-up took.
 */
#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/disk_picker.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/program.h"
#include "app/report_binding.h"
#include "app/screenshots.h"
#include "ata/time_base.h"
#include "shell/program_title.h"

namespace {

// Seconds since the process began (its start time in /proc against the boot clock).
double SecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself contain spaces or ')', so parsing starts after
    // the last ')'. The text from close + 2 on begins at field 3.
    const size_t close = all.rfind(')');
    // -1 marks a stat text that could not be parsed.
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long start = 0;
    // Field 22 is the process start time, in clock ticks since boot.
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) start = std::stoull(field);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Ticks divided by _SC_CLK_TCK give seconds. For example, a start at tick 500 with 100 ticks
    // per second and a boot clock of 12.3 s gives 12.3 - 5 = 7.3 s.
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - static_cast<double>(start) / sysconf(_SC_CLK_TCK);
}

}  // namespace

int main(int argc, char** argv) {
    // What needs no display is answered before Qt looks for one.
    QStringList args;
    // Every argument, including the program name, is converted with the local 8-bit encoding.
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    kvl::ProgramOptions options = kvl::ParseProgramOptions(args);
    if (!options.error.isEmpty()) {
        // The parse error is printed, followed by the usage text, on stderr.
        std::fprintf(stderr, "%s\n%s", qPrintable(options.error), kvl::kProgramUsage);
        return 2;
    }
    if (options.help) {
        std::printf("%s", kvl::kProgramUsage);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", kvl::kProgramTitle);
        return 0;
    }
    // An empty reason means a display is usable.
    const std::string noDisplay =
        kvl::NoDisplayReason(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (options.listDevices && !noDisplay.empty()) {
        // Without a display the disks are listed as korvelin-cli lists them.
        for (const kvl::DiskCandidate& d : kvl::ListDiskCandidates(kvl::SystemDisks())) {
            std::printf("%s\n", kvl::CandidateLine(d).c_str());
        }
        return 0;
    }
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "korvelin: %s\n", noDisplay.c_str());
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kvl::kProgramTitle));
    // With a display, the device picker runs before Program is built from the options.
    if (options.listDevices) kvl::PickDevice(options, kvl::SystemDisks());
    kvl::Program program(options);
    // Without io the program cannot go on; its error text goes to stderr and to a message box.
    if (!program.io) {
        std::fprintf(stderr, "%s\n", program.error.c_str());
        QMessageBox::critical(nullptr, QString::fromLatin1(kvl::kProgramTitle), QString::fromStdString(program.error));
        return 1;
    }
    kvl::TFm window(*program.shell);
    kvl::StartupOptions startup;
    startup.wantPorts = options.ports;
    startup.underTest = kvl::UnderTestText(options);
    startup.speakerPorts = program.passThrough ? nullptr : program.io.get();  // a disk has no speaker
    double measureSeconds = 0;
    // Startup may call this; the capture by reference lets the start-up timing below report how
    // long the measurement took.
    startup.measureCpuMHz = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        kvl::SchedFifoBoost boost;
        const double mhz = kvl::MeasureCpuMHz(program.clock, boost);
        measureSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The measured rate becomes the clock's nominal MHz.
        program.clock.SetNominalMHz(mhz);
        return mhz;
    };
    const kvl::StartupResult started = window.Startup(startup);
    if (!started.ok) {
        // The process ends here; the settings are not written.
        std::fprintf(stderr, "%s\n", started.fatalMessage.c_str());
        if (!started.messageShown)
            QMessageBox::critical(nullptr, QString::fromLatin1(kvl::kProgramTitle),
                                  QString::fromStdString(started.fatalMessage));
        return 1;
    }

    if (program.passThrough) {
        // The task file is wherever the channel settings put it; the boxes then show the disk.
        program.passThrough->SetPorts(program.ata.ch.BasePort, program.ata.ch.CtrlPort);
        window.ShowDevice(QString::fromStdString(program.passThrough->Name()));
        // A write refusal is logged as an error line once the window's log exists.
        if (!program.ata.writeRefusal.empty()) program.shell->log.AddLogLine(program.ata.writeRefusal, false, kvl::kLogError);
    }
    // The disk device is made only after start-up and, for pass-through, after the ports are set.
    // The passport binding then gets it.
    program.MakeDiskDevice(options.ports);
    window.Passport().SetDiskDevice(program.disk.get());
    window.Report().SetAccess(kvl::AccessOfProgram(options));

    window.show();
    if (!options.screenshotsDir.isEmpty()) {
        // The pages as they look with a drive read and, on the virtual drive only, a short scan.
        if (!options.ports) window.Passport().Press();
        // The run succeeds only when the number of pages saved matches the count expected for this
        // drive kind.
        return kvl::SaveScreenshots(window, options.screenshotsDir, !options.ports) ==
                       kvl::ScreenshotCount(!options.ports) ? 0 : 1;
    }
    if (options.startupTime) {
        // One pass of the event loop lets the shown window paint before the time is taken.
        QApplication::processEvents();
        const double total = SecondsSinceProcessStart();
        std::printf("window shown %.0f ms after process start (clock measurement %.0f ms, the rest %.0f ms)\n",
                    total * 1000, measureSeconds * 1000, (total - measureSeconds) * 1000);
        return 0;
    }
    return app.exec();
}
