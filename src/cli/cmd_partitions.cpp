// partitions [--no-names] [--no-passport] [--json]: the partition viewer; the rows as PartList
// shows them, after the log lines.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "tools/partition_viewer.h"

namespace kvl::cli {

namespace {

// Printed to out on -h or --help, and to err after an unknown option.
constexpr const char* kUsage =
    "usage: korvelin-cli [access options] partitions [--no-names] [--no-passport] [--json]\n"
    "  --no-names     do not read the partitions' volume names (\"get name\" off)\n"
    "  --no-passport  do not read the passport first: no free-space row (\"Analize passport\" off)\n"
    "  --json         print the rows and the log lines as JSON\n";

// Passes every line on and remembers whether one was an error.
struct WatchingLog : EventLog {
    EventLog* next = nullptr;
    bool error = false;
    void AddLogLine(std::string_view text, bool replaceLast, int kind) override {
        // Only lines of kind kLogError set the flag, and once it is set nothing clears it, so one
        // error anywhere in the run fails the command.
        if (kind == kLogError) error = true;
        if (next) next->AddLogLine(text, replaceLast, kind);
    }
};

// Lays out one row in fixed-width columns; snprintf cuts the text at 255 characters. The GPT name
// is added after that, so it is never cut.
std::string RowLine(const PartitionRow& r) {
    char text[256];
    std::snprintf(text, sizeof text, "%-4s %-4s %-22s %12s %12s %10s  %s", r.n.c_str(), r.boot.c_str(),
                  r.system.c_str(), r.start.c_str(), r.end.c_str(), r.size.c_str(), r.name.c_str());
    std::string line = text;
    // Only GPT rows carry a name, and it is printed in quotes after the columns.
    if (r.gpt) line += "  \"" + r.gptName + "\"";
    return line;
}

}  // namespace

int RunPartitions(CliContext& c, const CommandArgs& args) {
    PartitionOptions opt;
    bool json = false;
    for (const std::string& a : args) {
        if (a == "--no-names") {
            opt.GetName = false;
        } else if (a == "--no-passport") {
            opt.AnalyzePassport = false;
        } else if (a == "--json") {
            json = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, c.out);
            return kExitOk;
        } else {
            std::fprintf(c.err, "partitions: unknown option %s\n%s", a.c_str(), kUsage);
            return kExitUsage;
        }
    }
    // With --json the lines collect in memory for the JSON log array; otherwise they go to the
    // printing sink. In both cases they pass through the watcher first.
    MemoryEventLog memory;
    WatchingLog watch;
    EventLog* const printing = c.ata.log;
    watch.next = json ? static_cast<EventLog*>(&memory) : printing;
    // The watcher stays installed only while AnalyzePartitions runs. The sink is put back before
    // anything is printed.
    c.ata.log = &watch;

    PassportOptions popt;
    PassportState pst;
    PassportContext pc{c.ata, pst, popt};
    PartitionState st;
    PartitionContext pcx{pc, st, opt};
    AnalyzePartitions(pcx);
    c.ata.log = printing;
    // An empty table counts as a failure even when no error line was logged.
    const bool ok = !st.rows.empty() && !watch.error;

    if (json) {
        nlohmann::json j;
        j["ok"] = ok;
        j["rows"] = nlohmann::json::array();
        for (const PartitionRow& r : st.rows) {
            nlohmann::json row = {{"n", r.n},         {"boot", r.boot}, {"system", r.system}, {"start", r.start},
                                  {"end", r.end},     {"size", r.size}, {"name", r.name}};
            // type_guid, like gpt_name, appears only on GPT rows.
            if (r.gpt) {
                row["gpt_name"] = r.gptName;
                row["type_guid"] = r.typeGuid;
            }
            j["rows"].push_back(row);
        }
        j["log"] = nlohmann::json::array();
        for (const auto& r : memory.Rows()) j["log"].push_back({{"text", r.text}, {"kind", r.kind}});
        std::fputs((j.dump(2) + "\n").c_str(), c.out);
    } else if (!st.rows.empty()) {
        // The header is a non-GPT row of column titles, so RowLine gives it the same widths as the
        // data rows.
        const PartitionRow head{"N", "Boot", "System", "Start LBA", "End LBA", "Size", "Name", false, "", ""};
        std::fputs(("\n" + RowLine(head) + "\n").c_str(), c.out);
        for (const PartitionRow& r : st.rows) std::fputs((RowLine(r) + "\n").c_str(), c.out);
    }
    // The exit status follows ok with --json too; the JSON also carries ok as a field.
    return ok ? kExitOk : kExitFailure;
}

}  // namespace kvl::cli
