// "Save report" in the window: the log's pop-up menu item and its key, the file dialog, the
// S.M.A.R.T. read before the first test and the one the save makes, the scans of the session.
#include "window_rig.h"

#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <nlohmann/json.hpp>

#include <sstream>

#include "app/controls.h"
#include "app/report_binding.h"
#include "app/seek_binding.h"

namespace kvl::test {
namespace {

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

const nlohmann::json* Compared(const nlohmann::json& j, int id) {
    for (const nlohmann::json& c : j["smart"]["comparison"]) {
        if (c["id"] == id) return &c;
    }
    return nullptr;
}

TEST(ReportWindow, SaveReportAsksForTheFileAndReadsSmartAgainAfterTheScans) {
    WindowRig w(VirtualDrive{"failing", 2});
    ASSERT_TRUE(w.started);
    auto* save = w.C<QAction>("SaveReport1");
    EXPECT_EQ(save->text(), QStringLiteral("Save report"));
    EXPECT_TRUE(w.C<QMenu>("LogMenu")->actions().contains(save));
    EXPECT_EQ(save->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_TRUE(w.window->actions().contains(save));  // the key works with the menu closed

    w.Click("SmartBtn");  // before the first test
    w.MeetTheDrive();
    w.Range("999000", "1001000");
    w.C<ui::RadioGroup>("ScRemapGroup")->Item(1)->click();  // remap
    w.Scan().confirmWrite = [](const std::string&, const std::string&) { return true; };
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.Finish());

    QString asked;
    const std::filesystem::path json = w.dir.path() / "session.json";
    w.window->Report().SetSaveDialog([&](const QString& proposed, const QString& filters) {
        asked = proposed + " | " + filters;
        return QString::fromStdString(json.string());
    });
    save->trigger();
    EXPECT_TRUE(asked.endsWith(QStringLiteral(".html | HTML report (*.html);;JSON (*.json);;PDF (*.pdf)"))) << asked.toStdString();
    const nlohmann::json j = nlohmann::json::parse(Slurp(json));
    ASSERT_EQ(j["scans"].size(), 2u);  // the start broken at once, then the remap scan
    EXPECT_TRUE(j["scans"][0]["interrupted"].get<bool>());
    const nlohmann::json& scan = j["scans"][1];
    EXPECT_FALSE(scan["interrupted"].get<bool>());
    EXPECT_EQ(scan["action"], "remap");
    EXPECT_EQ(scan["repairs"].size(), 8u);
    EXPECT_FALSE(scan["map_png"].is_null());
    const nlohmann::json* realloc = Compared(j, 5);
    const nlohmann::json* pending = Compared(j, 197);
    ASSERT_TRUE(realloc && pending);
    EXPECT_EQ((*realloc)["before"]["raw"], 1879);
    EXPECT_EQ((*realloc)["after"]["raw"], 1887);  // read by the save
    EXPECT_EQ((*pending)["after"]["raw"], 52);
    EXPECT_EQ(j["passport"]["model"], "KVL FAILING 80GB");
    EXPECT_EQ(j["access"]["kind"], "virtual drive");
    EXPECT_TRUE(w.Logged("Report saved to " + json.string()));

    // The same session as a page and as Qt's printing to PDF.
    const std::filesystem::path html = w.dir.path() / "session.html", pdf = w.dir.path() / "session.pdf";
    ASSERT_TRUE(w.window->Report().Save(QString::fromStdString(html.string())));
    EXPECT_NE(Slurp(html).find("<img src=\"data:image/png;base64,"), std::string::npos);
    ASSERT_TRUE(w.window->Report().Save(QString::fromStdString(pdf.string())));
    EXPECT_EQ(Slurp(pdf).substr(0, 5), "%PDF-");
    // A cancelled dialog writes nothing.
    w.window->Report().SetSaveDialog([](const QString&, const QString&) { return QString(); });
    EXPECT_FALSE(w.window->Report().SaveClicked());
}

// The Report button beside Break All asks for the file too, proposing a name from the drive and
// the time in the user's documents rather than the program's folder.
TEST(ReportWindow, TheReportButtonProposesANameFromTheDrive) {
    WindowRig w(VirtualDrive{"failing", 2});
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    QString proposed;
    w.window->Report().SetSaveDialog([&](const QString& name, const QString&) {
        proposed = name;
        return QString();
    });
    w.Click("ReportBtn");
    const std::filesystem::path path = proposed.toStdString();
    EXPECT_EQ(path.filename().string().rfind("KVL_FAILING_80GB_", 0), 0u) << path;
    EXPECT_EQ(path.extension(), ".html");
    EXPECT_NE(path.parent_path(), w.dir.path());
}

TEST(ReportWindow, SeekRunsReachTheReport) {
    WindowRig w(VirtualDrive{"", 0});
    ASSERT_TRUE(w.started);
    SeekBinding& seek = w.window->Seek();
    auto finish = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (seek.Session().WorkerOutstanding() || seek.Session().coord.flags.SeekActive || seek.Pumping()) {
            if (std::chrono::steady_clock::now() > until) return false;
            seek.Pump();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        return true;
    };
    seek.Session().passLimit = 128;
    w.Click("SeekBtn");
    ASSERT_TRUE(finish());
    seek.Session().passLimit = 0;
    w.Click("SeekBtn");
    w.Click("SeekBtn");  // "Stop", and the report at once: the run broken off is in it
    const std::filesystem::path json = w.dir.path() / "seeks.json";
    ASSERT_TRUE(w.window->Report().Save(QString::fromStdString(json.string())));
    const nlohmann::json j = nlohmann::json::parse(Slurp(json));
    ASSERT_EQ(j["seeks"].size(), 2u);
    const nlohmann::json& first = j["seeks"][0];
    EXPECT_EQ(first["mode"], "seek");
    EXPECT_EQ(first["range"]["start"], 0);
    EXPECT_EQ(first["range"]["end"], 312500000);
    EXPECT_EQ(first["seeks"], 128);
    const double average = first["average_seek_ms"].get<double>();
    EXPECT_TRUE(average > 9 && average < 16) << average;  // as the window showed it
    EXPECT_FALSE(first["interrupted"].get<bool>());
    EXPECT_EQ(first["results"], "no errors");
    EXPECT_TRUE(first["temperature_start"].is_number());
    EXPECT_TRUE(j["seeks"][1]["interrupted"].get<bool>());
    EXPECT_TRUE(finish());
}

TEST(ReportWindow, NothingMeasuredSaysNotRun) {
    WindowRig w(VirtualDrive{"failing", 2});
    ASSERT_TRUE(w.started);
    const std::filesystem::path json = w.dir.path() / "empty.json";
    ASSERT_TRUE(w.window->Report().Save(QString::fromStdString(json.string())));
    const nlohmann::json j = nlohmann::json::parse(Slurp(json));
    EXPECT_TRUE(j["scans"].empty());
    EXPECT_TRUE(j["smart"]["after"].is_null());
    // The save's own read, with no test run, is the "before" read.
    EXPECT_EQ(j["smart"]["before"]["status"], "BAD");
}

}  // namespace
}  // namespace kvl::test
