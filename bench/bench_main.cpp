// The benchmark program: runs every figure of figures.h in one process and prints,
// for each, the ratio of the subject's time to its peer's:
//
//     NAME ratio: RATIO
//
// then the window figures in milliseconds (window_timing.h), or a line saying why they
// were skipped. Each repetition of a figure runs subject and peer in turn, batch after
// batch, and gives one time of each; the ratio is the median of the repetitions'
// ratios. The repetitions of different figures are interleaved at random. Lines
// starting with '#' tell what was measured: the times themselves, the peers, and every
// goal missed.
//
// Arguments are Google Benchmark's own (--benchmark_repetitions=N,
// --benchmark_min_time=S, --benchmark_filter=RE, ...), given after the defaults here
// so that they win; --table also prints Google Benchmark's table on standard error
// (its Time column is per batch; the counters are per operation); --no-window leaves
// out the window figures.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/figures.h"
#include "bench/floors.h"
#include "bench/window_timing.h"

namespace {

struct Times {
    std::vector<double> subject, peer; // ns per operation, one entry a repetition
    std::string error;
};

// Collects the times of every repetition; shows Google Benchmark's table when asked.
class Collector : public benchmark::ConsoleReporter {
public:
    explicit Collector(bool show) : show_(show)
    {
        SetOutputStream(&std::cerr);
        SetErrorStream(&std::cerr);
    }
    bool ReportContext(const Context& context) override
    {
        return show_ ? ConsoleReporter::ReportContext(context) : true;
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            Times& t = times[run.run_name.function_name];
            const auto subject = run.counters.find(SUBJECT_NS), peer = run.counters.find(PEER_NS);
            if (run.error_occurred || subject == run.counters.end() || peer == run.counters.end()) {
                t.error = run.error_occurred ? run.error_message : "no times";
                continue;
            }
            t.subject.push_back(subject->second.value);
            t.peer.push_back(peer->second.value);
        }
        if (show_)
            ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        if (show_)
            ConsoleReporter::Finalize();
    }

    std::map<std::string, Times> times;

private:
    bool show_;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Result {
    bool ok;
    std::string why; // when not ok
    double subject, peer, ratio;
};

Result result_of(const Collector& c, const std::string& name)
{
    const auto it = c.times.find(name);
    if (it == c.times.end())
        return {false, "not run", 0, 0, 0};
    const Times& t = it->second;
    if (!t.error.empty() || t.subject.empty())
        return {false, t.error.empty() ? "no result" : t.error, 0, 0, 0};
    std::vector<double> ratios;
    for (size_t i = 0; i < t.subject.size(); ++i)
        if (t.peer[i] > 0)
            ratios.push_back(t.subject[i] / t.peer[i]);
    if (ratios.empty())
        return {false, "no peer time", 0, 0, 0};
    return {true, "", median(t.subject), median(t.peer), median(ratios)};
}

std::string format_ns(double ns)
{
    char text[32];
    std::snprintf(text, sizeof text, ns >= 100 ? "%.0f" : "%.1f", ns);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults sized so that the whole run stays well under a minute on a busy machine.
    std::vector<std::string> args = {
        argv[0],
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_repetitions=21",
        "--benchmark_min_time=0.02",
    };
    bool show_table = false, window_figures = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0)
            show_table = true;
        else if (std::strcmp(argv[i], "--no-window") == 0)
            window_figures = false;
        else
            args.push_back(argv[i]);
    }
    std::vector<char*> arg_pointers;
    for (std::string& a : args)
        arg_pointers.push_back(a.data());
    int arg_count = int(arg_pointers.size());
    arg_pointers.push_back(nullptr);
    benchmark::Initialize(&arg_count, arg_pointers.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, arg_pointers.data()))
        return 2;

    register_figures();
    Collector collector(show_table);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    size_t repetitions = 0;
    for (const auto& [name, t] : collector.times)
        repetitions = std::max(repetitions, t.subject.size());
    std::printf("# filledit benchmarks: ratio = the median over %zu repetitions of the subject's\n"
                "# time over its peer's, the two run in turn within each repetition\n",
                repetitions);
    std::vector<std::string> notes, missed;
    char note[240];
    for (const Figure& f : FIGURES) {
        const Result r = result_of(collector, f.name);
        if (!r.ok) {
            if (r.why != "not run")
                notes.push_back(std::string(f.name) + " skipped: " + r.why);
            continue;
        }
        std::printf("%s ratio: %.2f\n", f.name, r.ratio);
        // A floor's line says which of its forms ran: the machine's widest stores.
        const std::string peer = std::strstr(f.name, "_floor") != nullptr
                                     ? std::string(f.peer) + " (" + floor_stores() + " stores)"
                                     : std::string(f.peer);
        std::snprintf(note, sizeof note, "%s: %s ns; peer, %s: %s ns; goal <= %g", f.name,
                      format_ns(r.subject).c_str(), peer.c_str(), format_ns(r.peer).c_str(),
                      f.goal);
        notes.push_back(note);
        if (r.ratio > f.goal) {
            std::snprintf(note, sizeof note, "%s ratio %.2f > %g", f.name, r.ratio, f.goal);
            missed.push_back(note);
        }
    }
    // The redraw's parts, each against its part of the floor.
    const struct {
        const char* name;
        const char* what;
    } parts[] = {
        {REDRAW_SWATCHES, "its 35 swatches alone, against the swatch floor"},
        {REDRAW_TEXT, "its 57 characters alone, against the glyph floor"},
        {REDRAW_WINDOW, "its wait window and marker alone, against the whole floor"},
    };
    for (const auto& part : parts) {
        const Result r = result_of(collector, part.name);
        if (!r.ok)
            continue;
        std::snprintf(note, sizeof note, "redraw_640x200: %s: %s ns against %s ns, ratio %.2f",
                      part.what, format_ns(r.subject).c_str(), format_ns(r.peer).c_str(), r.ratio);
        notes.push_back(note);
    }
    if (window_figures) {
        const WindowTimes w = measure_window();
        if (w.ok) {
            const double ratio = w.peer_startup_ms > 0 ? w.startup_ms / w.peer_startup_ms : 0;
            const struct {
                const char* line;
                double value, goal;
                const char* format;
            } lines[] = {
                {"startup_window_sdl ratio", ratio, STARTUP_SDL_GOAL, "%.2f"},
                {"idle_editor_percent", w.idle_percent, IDLE_PERCENT_GOAL, "%.3f"},
                {"idle_editor_wakeups", w.idle_wakeups, IDLE_WAKEUPS_GOAL, "%.1f"},
                {"key_marker_ms", w.key_marker_ms, KEY_MARKER_GOAL_MS, "%.3f"},
                {"key_page_ms", w.key_page_ms, KEY_PAGE_GOAL_MS, "%.3f"},
                {"fullscreen_settle_ms", w.fullscreen_settle_ms, FULLSCREEN_SETTLE_GOAL_MS, "%.1f"},
                {"startup_ms", w.startup_ms, 0, "%.1f"},
                {"key_to_present_ms", w.key_to_present_ms, 0, "%.2f"},
            };
            for (const auto& l : lines) {
                char value[32];
                std::snprintf(value, sizeof value, l.format, l.value);
                std::printf("%s: %s\n", l.line, value);
                if (l.goal > 0 && l.value > l.goal) {
                    std::snprintf(note, sizeof note, "%s %s > %g", l.line, value, l.goal);
                    missed.push_back(note);
                }
            }
            notes.push_back(w.how);
        } else {
            std::printf("# the window figures skipped: %s\n", w.how.c_str());
        }
    }
    remove_bench_install();

    for (const std::string& n : notes)
        std::printf("# %s\n", n.c_str());
    if (repetitions == 0) {
        std::printf("# no figure ran\n");
    } else if (missed.empty()) {
        std::printf("# every goal met\n");
    } else {
        for (const std::string& m : missed)
            std::printf("# goal missed: %s\n", m.c_str());
    }
    return 0;
}
